#!/usr/bin/python3
"""Independent answers for the engine tests, from Python's own libraries.

  names          day and month names of each language as code-page bytes (hex, one per line)
  sreal          lines "hexfloat decimals" in, ROUND_HALF_UP fixed texts out
  words LANG     lines of whole amounts in, num2words out (German in code page 437, hex)
"""
import sys
from decimal import Decimal, ROUND_HALF_UP

NAMES = {
    "en": ("cp437", "Sunday Monday Tuesday Wednesday Thursday Friday Saturday",
           "January February March April May June July August September October November December"),
    "it": ("cp437", "Domenica Lunedi Martedi Mercoledi Giovedi Venerdi Sabato",
           "Gennaio Febbraio Marzo Aprile Maggio Giugno Luglio Agosto Settembre Ottobre Novembre Dicembre"),
    "fr": ("cp437", "Dimanche Lundi Mardi Mercredi Jeudi Vendredi Samedi",
           "Janvier Février Mars Avril Mai Juin Juillet Août Septembre Octobre Novembre Décembre"),
    "de": ("cp437", "Sonntag Montag Dienstag Mittwoch Donnerstag Freitag Samstag",
           "Januar Februar März April Mai Juni Juli August September Oktober November Dezember"),
    "es": ("cp437", "Domingo Lunes Martes Miercoles Jueves Viernes Sabado",
           "Enero Febrero Marzo Abril Mayo Junio Julio Agosto Septiembre Octubre Noviembre Diciembre"),
    "ru": ("cp866", "Воскресенье Понедельник Вторник Среда Четверг Пятница Суббота",
           "Январь Февраль Март Апрель Май Июнь Июль Август Сентябрь Октябрь Ноябрь Декабрь"),
}


def names():
    for lang in ("en", "it", "fr", "de", "es", "ru"):
        cp, days, months = NAMES[lang]
        for w in days.split() + months.split():
            print(lang, w.encode(cp).hex())


def sreal():
    for line in sys.stdin:
        h, d = line.split()
        q = Decimal(1).scaleb(-int(d))
        r = Decimal(float.fromhex(h)).quantize(q, rounding=ROUND_HALF_UP)
        if r == 0:
            r = abs(r)
        print(f"{r:f}")


def words(lang):
    from num2words import num2words
    for line in sys.stdin:
        w = num2words(int(line), lang=lang)
        print(w.encode("cp437").hex() if lang == "de" else w)


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "names":
        names()
    elif cmd == "sreal":
        sreal()
    elif cmd == "words":
        words(sys.argv[2])
