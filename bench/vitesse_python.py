"""Speed and memory of the Python package, medians of RUNS runs:

- tag_sents on the sentences of data/test.gold (four copies) in one call, on 1 and on
  THREADS C++ threads (threads=), and, for comparison, THREADS Python threads sharing
  one Tagger, each calling tag_sents on its share;
- pipe() over the same sentences as texts of 50 sentences, threads=1 and threads=THREADS;
- the share of a threads=THREADS call's time during which the GIL is free: the ticks of
  a second Python thread during the call against its ticks alone for the same time;
- with --memory TEXT: the peak memory of tag_text(TEXT as a str), with and without
  offsets, and of pipe() over its paragraphs, over the text's size (each in a process of
  its own: the peak RSS of the call over the RSS before it).

    PYTHONPATH=build/release/python /usr/bin/python3 bench/vitesse_python.py
        [--model NAME|PATH | --data DIR] [--threads N] [--runs N] [--memory TEXT]
"""
import argparse
import os
import resource
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import etiquette

racine = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(racine, "tools"))
from qualite_texte import lit_gold  # noqa: E402


def mediane(f, runs):
    v = []
    for _ in range(runs):
        d = time.perf_counter()
        r = f()
        v.append(time.perf_counter() - d)
        del r
    return sorted(v)[len(v) // 2]


def pointe(*arguments):
    """Peak RSS (MB) of the call measured over the RSS before it, in a process of its own
    that has loaded the model and read the text (its peak reset through clear_refs)."""
    r = subprocess.run([sys.executable, "-c", MESURE_MEMOIRE, *arguments], capture_output=True, text=True, check=True)
    return float(r.stdout)


MESURE_MEMOIRE = r'''
import sys, etiquette
def champ(nom):
    for l in open("/proc/self/status"):
        if l.startswith(nom + ":"):
            return int(l.split()[1]) / 1024
t = etiquette.Tagger(**eval(sys.argv[2]))
texte = open(sys.argv[1], encoding="utf-8", errors="replace").read()
paragraphes = texte.split("\n\n")
t.tag_text("The dog barks.")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
avant = champ("VmRSS")
if sys.argv[3] == "tag_text":
    r = t.tag_text(texte)
elif sys.argv[3] == "tag_text_sans":
    r = t.tag_text(texte, offsets=False)
elif sys.argv[3] == "pipe":
    for r in t.pipe(paragraphes, threads=int(sys.argv[4]), batch_size=64):
        pass
print(champ("VmHWM") - avant)
'''


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--model")
    a.add_argument("--data")
    a.add_argument("--threads", type=int, default=8)
    a.add_argument("--runs", type=int, default=7)
    a.add_argument("--memory")
    o = a.parse_args()
    quoi = {"model": o.model} if o.model else {"data": o.data or os.path.join(racine, "data")}
    t = etiquette.Tagger(**quoi)
    phrases = [[m for m, _ in p] for p in lit_gold(os.path.join(racine, "data", "test.gold"))] * 4
    jetons = sum(map(len, phrases))
    n = o.threads
    print(f"{t!r}; {jetons} tokens, {len(phrases)} sentences; {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
    t.tag_sents(phrases, threads=n)

    un = mediane(lambda: t.tag_sents(phrases), o.runs)
    plusieurs = mediane(lambda: t.tag_sents(phrases, threads=n), o.runs)
    print(f"tag_sents, one call:  1 thread {un:.3f} s ({jetons / un / 1e6:.2f} M tokens/s), "
          f"threads={n} {plusieurs:.3f} s ({jetons / plusieurs / 1e6:.2f} M tokens/s): {un / plusieurs:.2f} times")
    parts = [phrases[k::n] for k in range(n)]
    with ThreadPoolExecutor(n) as ex:
        list(ex.map(t.tag_sents, parts))
        python = mediane(lambda: list(ex.map(t.tag_sents, parts)), o.runs)
    print(f"tag_sents, {n} Python threads sharing the Tagger: {python:.3f} s: {un / python:.2f} times one thread")

    textes = [" ".join(" ".join(p) for p in phrases[k:k + 50]) for k in range(0, len(phrases), 50)]
    p1 = mediane(lambda: list(t.pipe(textes, threads=1)), o.runs)
    pn = mediane(lambda: list(t.pipe(textes, threads=n)), o.runs)
    print(f"pipe, {len(textes)} texts: threads=1 {p1:.3f} s, threads={n} {pn:.3f} s: {p1 / pn:.2f} times")

    # The GIL's free share: ticks of a Python thread during the call, against alone.
    def ticks_pendant(f):
        fin = threading.Event()
        compte = [0]

        def tique():
            while not fin.is_set():
                compte[0] += 1
        th = threading.Thread(target=tique)
        th.start()
        d = time.perf_counter()
        f()
        duree = time.perf_counter() - d
        fin.set()
        th.join()
        return compte[0], duree
    libres = []
    for _ in range(o.runs):
        pendant, duree = ticks_pendant(lambda: t.tag_sents(phrases, threads=n))
        seul, _ = ticks_pendant(lambda: time.sleep(duree))
        libres.append(pendant / seul)
    libres.sort()
    print(f"GIL free during a threads={n} call: {100 * libres[len(libres) // 2]:.0f} % of its time")

    if o.memory:
        taille = os.path.getsize(o.memory) / 2 ** 20
        for mode, fils, nom in (("tag_text", "1", "tag_text"), ("tag_text_sans", "1", "tag_text(offsets=False)"),
                                ("pipe", "1", "pipe threads=1"), ("pipe", str(n), f"pipe threads={n}")):
            v = sorted(pointe(o.memory, repr(quoi), mode, fils) for _ in range(3))[1]
            print(f"{nom} on {o.memory} ({taille:.1f} MB): peak +{v:.0f} MB, {v / taille:.1f} times the text")

main()
