"""Runs Debian's ImageMagick (never a wrapper found first on PATH) and ffmpeg, and builds the
MVG snippets the pictures share."""

import concurrent.futures
import subprocess
import threading

CONVERT = "/usr/bin/convert"
FFMPEG = "/usr/bin/ffmpeg"
ESPEAK = "/usr/bin/espeak-ng"
FONT_DIR = "/usr/share/fonts/truetype/liberation/"
FONT = FONT_DIR + "LiberationSans-Regular.ttf"
FONT_BOLD = FONT_DIR + "LiberationSans-Bold.ttf"
FONT_ITALIC = FONT_DIR + "LiberationSans-Italic.ttf"
PAPER = "#f4f1e8"
INK = "#1d2a3a"


def run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError(f"{args[0]} failed ({result.returncode}): {result.stderr.decode(errors='replace')[-800:]}")
    return result.stdout


def text(x, y, s, size=12, font=FONT, colour=INK, align="left"):
    s = s.replace("\\", "\\\\").replace('"', '\\"')
    anchor = {"left": "text-anchor start ", "center": "text-anchor middle ", "right": "text-anchor end "}[align]
    return f"font '{font}' font-size {size} fill '{colour}' stroke none {anchor}text {x:.1f},{y:.1f} \"{s}\"\n"


_queue = []          # pictures waiting for flush(): one argument list each
_after = []          # steps to run once the queued pictures exist
_lock = threading.Lock()
_queueing = False
BATCH_SIZE = 40      # pictures per ImageMagick run: its start-up dominates the cost of a small picture


def _arguments(path, width, height, mvg, background, extra):
    canvas = background if ":" in background else f"xc:{background}"
    return ["-size", f"{width}x{height}", canvas, "-draw", mvg, *extra]


def picture(path, width, height, mvg, background=PAPER, extra=(), then=None):
    """Draws mvg over a plain or gradient background and writes path (format by its extension
    or an explicit prefix such as BMP3:); then, if given, runs once the file exists. While
    queueing() is on, the picture waits for flush()."""
    args = _arguments(path, width, height, mvg, background, extra)
    if _queueing:
        with _lock:
            _queue.append((args, path))
            if then:
                _after.append(then)
        return
    run([CONVERT, *args, path])
    if then:
        then()


def queueing(on):
    global _queueing
    _queueing = on


def flush(jobs):
    """Draws every queued picture, BATCH_SIZE per ImageMagick run, jobs runs at a time."""
    with _lock:
        queue, after = list(_queue), list(_after)
        _queue.clear()
        _after.clear()
    chunks = [queue[i:i + BATCH_SIZE] for i in range(0, len(queue), BATCH_SIZE)]

    def draw(chunk):
        args = [CONVERT]
        for picture_args, path in chunk:
            args += ["(", *picture_args, "-write", path, "+delete", ")"]
        run(args + ["-size", "1x1", "xc:none", "null:"])

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for future in [pool.submit(draw, c) for c in chunks]:
            future.result()
    for step in after:
        step()
