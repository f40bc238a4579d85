// A seam for the file model's scratch names (FileModel::SetScratchSuffixSource) that plants a
// link at the very name a scratch file is about to be made under: before every other suffix
// it hands out, a link named as the scratch file of each base would be, pointing at a victim
// file, so that each scratch file's first choice meets the link and its second goes through.
// Tests set Planting, install PlantingSuffix, and check that the victim kept its bytes.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace ScratchPlanting {

struct TPlanting {
    std::string Folder;
    std::vector<std::string> Bases;  // file names whose scratch names are planted
    std::string Victim;
    uid_t Owner = 0;  // the links are given to this user (root only), 0: left as made
    int Calls = 0;
    int Planted = 0;
};

inline TPlanting Planting;

inline std::string PlantingSuffix()
{
    const int call = Planting.Calls++;
    const std::string suffix = "Zq" + std::to_string(1000 + call);
    if (call % 2 == 0)
        for (const std::string& base : Planting.Bases) {
            const std::string at = Planting.Folder + "/" + base + ".part-" + suffix;
            if (::symlink(Planting.Victim.c_str(), at.c_str()) == 0) {
                ++Planting.Planted;
                if (Planting.Owner != 0)
                    (void)!::lchown(at.c_str(), Planting.Owner, static_cast<gid_t>(-1));
            }
        }
    return suffix;
}

}  // namespace ScratchPlanting
