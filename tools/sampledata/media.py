"""Sound and motion: name pronunciations (espeak-ng, then MP3), short MPEG-1 clips of a fish
swimming across the reef, and a little background music for the slide show."""

import os

from . import fish, pictures, render

BITEXACT = ("-fflags", "+bitexact", "-flags:a", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1")
VIDEO_SIZE = (320, 240)
VIDEO_SECONDS = "3"
VIDEO_RATE = "25"


def pronunciation(path, words, workdir):
    wav = os.path.join(workdir, os.path.basename(path) + ".wav")
    render.run([render.ESPEAK, "-v", "en-us", "-s", "140", "-w", wav, words])
    render.run([render.FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i", wav, "-ac", "1", "-ar", "22050",
                "-c:a", "libmp3lame", "-b:a", "32k", *BITEXACT, "-id3v2_version", "0", "-write_xing", "0", path])
    os.remove(wav)


def clip(path, rec, workdir):
    """A fish crossing the picture from left to right over the reef background."""
    w, h = VIDEO_SIZE
    stem = os.path.join(workdir, rec["ID"])
    import random
    rng = random.Random("pelorin-video-" + rec["ID"])
    render.picture(stem + "-bg.png", w, h, pictures._sea(rng, w, h), background="gradient:#5fb4e0-#0d3f6e")
    fw, fh = 180, 110
    render.picture(stem + "-fish.png", fw, fh, fish.draw_fish(rec, 0, 0, fw, fh), background="none")
    motion = f"overlay=x='-{fw}+t*{(w + fw) / float(VIDEO_SECONDS):.1f}':y='{(h - fh) / 2 - 20}+12*sin(t*3)'"
    render.run([render.FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-loop", "1", "-i", stem + "-bg.png",
                "-loop", "1", "-i", stem + "-fish.png", "-filter_complex", f"[0][1]{motion},format=yuv420p",
                "-t", VIDEO_SECONDS, "-r", VIDEO_RATE, "-c:v", "mpeg1video", "-b:v", "150k", *BITEXACT,
                "-f", "mpeg", path])
    os.remove(stem + "-bg.png")
    os.remove(stem + "-fish.png")


def music(path):
    """Twenty seconds of soft chords: an arpeggio of sine tones, faded in and out."""
    notes = "0.18*sin(2*PI*t*220*pow(2,floor(mod(t*2,4))/4))+0.12*sin(2*PI*t*330)+0.08*sin(2*PI*t*277.2)"
    render.run([render.FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                f"aevalsrc='{notes}':s=22050:d=20", "-af", "afade=t=in:d=2,afade=t=out:st=17:d=3",
                "-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k", *BITEXACT, "-id3v2_version", "0",
                "-write_xing", "0", path])
