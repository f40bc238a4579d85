#include "app/search/SearchVocabulary.h"

namespace SearchVocabulary {

// Orders (field ORDER).
const std::array<const char*, 25> kSciOrders = {
    "Albuliformes", "Anguilliformes", "Atheriniformes", "Aulopiformes", "Batrachoidiformes", "Beloniformes",
    "Beryciformes", "Carcharhiniformes", "Clupeiformes", "Cyprinodontiformes", "Elopiformes", "Gadiformes",
    "Gasterosteiformes", "Lamniformes", "Lophiiformes", "Mugiliformes", "Ophidiiformes", "Orectolobiformes",
    "Perciformes", "Pleuronectiformes", "Rajiformes", "Scorpaeniformes", "Siluriformes", "Squatiniformes",
    "Tetraodontiformes",
};

// Scientific families (field FAMILY).
const std::array<const char*, 109> kSciFamilies = {
    "Acanthuridae", "Achiridae", "Albulidae", "Anguillidae", "Anomalopidae", "Antennariidae", "Apogonidae", "Ariidae",
    "Atherinidae", "Aulostomidae", "Balistidae", "Batrachoididae", "Belonidae", "Blenniidae", "Bothidae",
    "Bythitidae", "Callionymidae", "Carangidae", "Carapidae", "Carcharhinidae", "Centropomidae", "Chaenopsidae",
    "Chaetodontidae", "Chlopsidae", "Cirrhitidae", "Clupeidae", "Congridae", "Coryphaenidae", "Cynoglossidae",
    "Cyprinodontidae", "Dactylopteridae", "Dactyloscopidae", "Dasyatidae", "Diodontidae", "Echeneidae", "Eleotridae",
    "Elopidae", "Engraulidae", "Ephippidae", "Exocoetidae", "Fistulariidae", "Fundulidae", "Gerreidae",
    "Ginglymostomatidae", "Gobiesocidae", "Gobiidae", "Grammatidae", "Gymnuridae", "Haemulidae", "Hemiramphidae",
    "Holocentridae", "Inermiidae", "Istiophoridae", "Kyphosidae", "Labridae", "Labrisomidae", "Lamnidae", "Lobotidae",
    "Lutjanidae", "Malacanthidae", "Megalopidae", "Microdesmidae", "Molidae", "Monacanthidae", "Moringuidae",
    "Moronidae", "Mugilidae", "Mullidae", "Muraenidae", "Myliobatidae", "Narcinidae", "Nomeidae", "Odontaspididae",
    "Ogcocephalidae", "Ophichthidae", "Ophidiidae", "Opistognathidae", "Ostraciidae", "Paralichthyidae",
    "Pempheridae", "Phycidae", "Polynemidae", "Pomacanthidae", "Pomacentridae", "Priacanthidae", "Rachycentridae",
    "Rajidae", "Rhincodontidae", "Rhinobatidae", "Scaridae", "Sciaenidae", "Scombridae", "Scorpaenidae",
    "Scyliorhinidae", "Serranidae", "Sparidae", "Sphyraenidae", "Sphyrnidae", "Squatinidae", "Stromateidae",
    "Syngnathidae", "Synodontidae", "Tetraodontidae", "Torpedinidae", "Triakidae", "Triglidae", "Tripterygiidae",
    "Uranoscopidae", "Urolophidae",
};

// Common family names (field CFAMILY).
const std::array<const char*, 109> kCommonFamilies = {
    "Anchovies", "Angelfishes", "Barracudas", "Basslets", "Batfishes", "Bigeyes", "Billfishes", "Blennies, Combtooth",
    "Blennies, Labrisomid", "Blennies, Tube", "Bonefishes", "Bonnetmouths", "Boxfishes", "Brotulas, Viviparous",
    "Butterfishes", "Butterflyfishes", "Cardinalfishes", "Catfishes, Sea", "Clingfishes", "Cobia", "Cornetfishes",
    "Cusk-Eels", "Damselfishes", "Dolphinfishes", "Dragonets", "Driftfishes", "Drums and Croakers", "Eels, Conger",
    "Eels, Freshwater", "Eels, Snake", "Eels, Spaghetti", "Filefishes", "Flashlightfishes", "Flounders, Lefteye",
    "Flounders, Sand", "Flying Gurnards", "Flyingfishes", "Frogfishes", "Goatfishes", "Gobies", "Grunts",
    "Guitarfishes", "Halfbeaks", "Hawkfishes", "Herrings", "Jacks", "Jawfishes", "Lizardfishes", "Mackerels",
    "Mojarras", "Morays", "Morays, False", "Mullets", "Needlefishes", "Ocean Sunfishes", "Parrotfishes",
    "Pearlfishes", "Phycid Hakes", "Pipefishes", "Porcupinefishes", "Porgies", "Puffers", "Pupfishes",
    "Rays, Butterfly", "Rays, Eagle", "Rays, Electric", "Rays, Torpedo Electric", "Remoras", "Sand Tigers",
    "Scorpionfishes", "Sea Basses and Groupers", "Sea Chubs", "Searobins", "Sharks, Angel", "Sharks, Cat",
    "Sharks, Hammerhead", "Sharks, Hound", "Sharks, Mackerel", "Sharks, Nurse", "Sharks, Requiem", "Sharks, Whale",
    "Silversides, Old World", "Skates", "Sleepers", "Snappers", "Snooks", "Soles, American", "Spadefishes",
    "Squirrelfishes", "Stargazers", "Stargazers, Sand", "Stingrays, Round", "Stingrays, Whiptail", "Surgeonfishes",
    "Sweepers", "Tarpons", "Temperate Basses", "Tenpounders", "Threadfins", "Tilefishes", "Toadfishes",
    "Tonguefishes", "Topminnows & Killifishes", "Triggerfishes", "Triplefins", "Tripletails", "Trumpetfishes",
    "Wormfishes", "Wrasses",
};

// Genera (field GENUS).
const std::array<const char*, 333> kSciGenera = {
    "Ablennes", "Abudefduf", "Acanthemblemaria", "Acanthocybium", "Acanthostracion", "Acanthurus", "Acentronura",
    "Achirus", "Acyrtops", "Acyrtus", "Adinia", "Aetobatus", "Ahlia", "Albula", "Alectis", "Alphestes", "Aluterus",
    "Amblycirrhitus", "Amphichthys", "Anarchias", "Anarchopterus", "Anchoa", "Ancylopsetta", "Anguilla",
    "Anisotremus", "Antennarius", "Aperichtus", "Apogon", "Aprognathodon", "Apsilus", "Apterichtus", "Archosargus",
    "Ariosoma", "Arius", "Astrapogon", "Astroscopus", "Atherinomorus", "Aulostomus", "Bagre", "Bairdiella",
    "Balistes", "Bascanichthys", "Bathygobius", "Batrachoides", "Bellator", "Bodianus", "Bollmannia", "Bothus",
    "Bryx", "Calamus", "Callechelys", "Cantherhines", "Canthidermis", "Canthigaster", "Caralophia", "Caranx",
    "Carapus", "Carcharhinus", "Carcharias", "Carcharodon", "Centropomus", "Centropristis", "Centropyge",
    "Cephalopholis", "Cerdale", "Chaenopsis", "Chaetodipterus", "Chaetodon", "Channomuraena", "Chasmodes",
    "Chilomycterus", "Chloroscombrus", "Chromis", "Citharichthys", "Clepticus", "Conger", "Conodon", "Coralliozetus",
    "Coryphaena", "Coryphopterus", "Cosmocampus", "Cryptotomus", "Ctenogobius", "Cyclopsetta", "Cyprinodon",
    "Cypselurus", "Dactylopterus", "Dasyatis", "Decapterus", "Decodon", "Dermatolepis", "Diapterus", "Diodon",
    "Diplectrum", "Diplodus", "Diplogrammus", "Doratonotus", "Dormitator", "Dorosoma", "Echeneis", "Echidna",
    "Echiophis", "Elacatinus", "Elagatis", "Eleotris", "Elops", "Emblemaria", "Emblemariopsis", "Emmelichthyops",
    "Enchelycore", "Engyophrys", "Enneanectes", "Entomacrodus", "Epinephelus", "Equetus", "Erotelis", "Etropus",
    "Eucinostomus", "Eugerres", "Euthynnus", "Evorthodus", "Fistularia", "Fundulus", "Galeocerdo", "Galeus",
    "Genyatremus", "Gerres", "Gillellus", "Ginglymostoma", "Ginsburgellus", "Gnatholepis", "Gobiesox", "Gobioides",
    "Gobionellus", "Gobiosoma", "Gonioplectrus", "Gordiichthys", "Gramma", "Grammonus", "Gymnachirus", "Gymnothorax",
    "Gymnura", "Haemulon", "Halicampus", "Halichoeres", "Halieutichthys", "Harengula", "Hemiemblemaria",
    "Hemiramphus", "Heteroconger", "Heteropriacanthus", "Himantura", "Hippocampus", "Hirundichthys", "Histrio",
    "Holacanthus", "Holocentrus", "Hypleurochilus", "Hypoatherina", "Hypoplectrus", "Hyporhamphus", "Hypsoblennius",
    "Ichthyapus", "Inermia", "Istiophorus", "Isurus", "Jenkinsia", "Kaupichthys", "Kryptophanaron", "Kyphosus",
    "Labrisomus", "Lachnolaimus", "Lactophrys", "Lagocephalus", "Lagodon", "Larimus", "Leiostomus", "Liopropoma",
    "Lipogramma", "Lobotes", "Lonchopisthus", "Lophogobius", "Lucayablennius", "Lupinoblennius", "Lutjanus",
    "Lythrypnus", "Makaira", "Malacanthus", "Malacoctenus", "Manta", "Megalops", "Melichthys", "Menidia",
    "Menticirrhus", "Microdesmus", "Micrognathus", "Microgobius", "Microphis", "Micropogonias", "Microspathodon",
    "Mobula", "Mola", "Monacanthus", "Monopenchelys", "Moringua", "Morone", "Mugil", "Mulloidichthys", "Mullus",
    "Muraena", "Mustelus", "Mycteroperca", "Myliobatis", "Myrichthys", "Myripristis", "Myrophis", "Narcine",
    "Naucrates", "Negaprion", "Neoconger", "Neoniphon", "Nes", "Nicholsina", "Nomeus", "Ocyurus", "Odontoscion",
    "Ogcocephalus", "Ogilbia", "Oligoplites", "Ophichthus", "Ophioblennius", "Opisthonema", "Opistognathus",
    "Opsanus", "Orthopristis", "Otophidium", "Oxyurichthys", "Pagrus", "Palatogobius", "Parablennius", "Paraclinus",
    "Paraconger", "Paradiplogrammus", "Paralabrax", "Paralichthys", "Paranthias", "Parasphyraenops", "Pareques",
    "Parophidion", "Pempheris", "Penetopteryx", "Peprilus", "Phaeoptyx", "Platybelone", "Plectranthias",
    "Plectrypops", "Pogonias", "Polydactylus", "Pomacanthus", "Pomadasys", "Porichthys", "Priacanthus", "Priolepis",
    "Prionace", "Prionotus", "Pristigenys", "Pristipomoides", "Protemblemaria", "Pseudupeneus", "Psilotris",
    "Ptereleotris", "Quassiremus", "Rachycentron", "Raja", "Ranzania", "Remora", "Rhincodon", "Rhinobatos",
    "Rhinoptera", "Rhizoprionodon", "Rhomboplites", "Risor", "Rypticus", "Sanopus", "Sarda", "Sargocentron",
    "Scartella", "Scarus", "Schultzea", "Sciaenops", "Scomberomorus", "Scorpaena", "Scorpaenodes", "Scyliorhinus",
    "Selar", "Selene", "Seriola", "Serraniculus", "Serranus", "Sparisoma", "Sphoeroides", "Sphyraena", "Sphyrna",
    "Squatina", "Starksia", "Stathmonotus", "Stegastes", "Stenotomus", "Stephanolepis", "Strongylura",
    "Stygnobrotula", "Syacium", "Symphurus", "Syngnathus", "Synodus", "Thalassoma", "Thalassophryne", "Thunnus",
    "Tomicodon", "Torpedo", "Trachinocephalus", "Trachinotus", "Triathalassothia", "Trinectes", "Tylosurus",
    "Umbrina", "Upeneus", "Uraspis", "Urobatis", "Urophycis", "Uropterygius", "Xanthichthys", "Xyrichtys",
};

}  // namespace SearchVocabulary
