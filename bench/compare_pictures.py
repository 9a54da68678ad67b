#!/usr/bin/python3
# Compares the pictures a load sweep's full loads gave (<index>.ppm in the dump folder) with what
# Pillow and ImageMagick make of the same files: each stood upright by its EXIF orientation, its
# first frame, composited over white. A picture counts as shown wrong when the two others agree
# with each other and ours differs from both; as of another size when both others agree on a size
# ours does not have. An animation is not compared: its full view is the strip of its frames.
# Prints the counts per format and the files behind them.
# Usage: compare_pictures.py LOADS.tsv DUMP_FOLDER WINDOWS_FOLDER UNIX_FOLDER
import collections
import io
import os
import subprocess
import sys
from multiprocessing import Pool

from PIL import Image, ImageChops, ImageOps, ImageStat

Image.MAX_IMAGE_PIXELS = None
AGREE = 4.0   # mean difference (0-255, averaged over the channels) under which two pictures agree
WRONG = 12.0  # ours differs from both others by more than this: shown wrong


def flat(image):
    image = ImageOps.exif_transpose(image)
    if image.mode in ("RGBA", "LA", "PA") or (image.mode == "P" and "transparency" in image.info):
        image = image.convert("RGBA")
        white = Image.new("RGBA", image.size, (255, 255, 255, 255))
        return Image.alpha_composite(white, image).convert("RGB")
    return image.convert("RGB")


def pillow(path):
    try:
        with Image.open(path) as image:
            if getattr(image, "n_frames", 1) > 1:
                return "animation"
            image.seek(0)
            if image.width * image.height > 64 * 1024 * 1024:
                return None
            return flat(image)
    except Exception:
        return None


def magick(path):
    try:
        out = subprocess.run(["convert", path + "[0]", "-auto-orient", "-background", "white", "-alpha", "remove",
                              "-alpha", "off", "-depth", "8", "ppm:-"], capture_output=True, timeout=60).stdout
        return Image.open(io.BytesIO(out)).convert("RGB") if out else None
    except Exception:
        return None


def difference(a, b):
    return sum(ImageStat.Stat(ImageChops.difference(a, b)).mean) / 3.0


def judge(job):
    index, path, dump = job
    try:
        ours = Image.open(dump).convert("RGB")
    except Exception:
        return index, path, "unreadable dump", ""
    p = pillow(path)
    if p == "animation":
        return index, path, "animation", ""
    m = magick(path)
    refs = [r for r in (p, m) if r is not None]
    if not refs:
        return index, path, "no reference", ""
    if len(refs) == 2 and p.size != m.size:
        return index, path, "references differ", "%dx%d / %dx%d" % (p.size + m.size)
    if ours.size != refs[0].size:
        return index, path, "other size" if len(refs) == 2 else "other size (one reference)", \
            "ours %dx%d, theirs %dx%d" % (ours.size + refs[0].size)
    if len(refs) == 2 and difference(p, m) > AGREE:
        return index, path, "references differ", "%.1f" % difference(p, m)
    diffs = [difference(ours, r) for r in refs]
    if min(diffs) <= WRONG:
        return index, path, "same", ""
    return index, path, "wrong" if len(refs) == 2 else "wrong (one reference)", \
        " ".join("%.1f" % d for d in diffs)


def main():
    raw, dump, winfolder, folder = sys.argv[1:5]
    paths = {}
    for line in open(raw, encoding="utf-8", errors="replace"):
        f = line.rstrip("\n").split("\t")
        if f[0] == "file":
            unix = f[2]
            if unix.startswith(winfolder):
                unix = folder + unix[len(winfolder):].replace("\\", "/")
            paths[int(f[1])] = unix
    jobs = [(i, p, os.path.join(dump, "%d.ppm" % i)) for i, p in sorted(paths.items())
            if os.path.exists(os.path.join(dump, "%d.ppm" % i))]
    with Pool(max(1, min(8, os.cpu_count() or 1))) as pool:
        results = pool.map(judge, jobs, chunksize=4)
    kinds = ["same", "wrong", "wrong (one reference)", "other size", "other size (one reference)",
             "references differ", "no reference", "animation", "unreadable dump"]
    counts = collections.defaultdict(collections.Counter)
    listed = collections.defaultdict(list)
    for index, path, verdict, detail in results:
        ext = os.path.splitext(path)[1].lower().lstrip(".") or "(none)"
        counts[ext][verdict] += 1
        if verdict.startswith("wrong") or verdict.startswith("other size"):
            listed[verdict].append((path[len(folder):].lstrip("/"), detail))
    print("Pictures compared with Pillow and ImageMagick: %d" % len(results))
    print("%-8s " % "format" + " ".join("%10s" % k.split(" (")[0][:10] + ("*" if "(" in k else " ") for k in kinds))
    for ext in sorted(counts):
        print("%-8s " % ext + " ".join("%10d " % counts[ext][k] for k in kinds))
    total = collections.Counter()
    for c in counts.values():
        total.update(c)
    print("%-8s " % "all" + " ".join("%10d " % total[k] for k in kinds))
    print("(* only one of the two others could read the file)")
    for verdict in kinds[1:5]:
        if listed[verdict]:
            print()
            print("%s (%d):" % (verdict, len(listed[verdict])))
            for rel, detail in sorted(listed[verdict]):
                print("    %s  [%s]" % (rel, detail))


if __name__ == "__main__":
    main()
