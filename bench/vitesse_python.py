"""Speed of the Python module: tag_sents on the sentences of data/test.gold, on one
thread and on THREADS threads sharing one Tagger (medians of RUNS runs).

    PYTHONPATH=build/release/python /usr/bin/python3 bench/vitesse_python.py [THREADS] [RUNS]
"""
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import etiquette

racine = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(racine, "tools"))
from qualite_texte import lit_gold  # noqa: E402

fils = int(sys.argv[1]) if len(sys.argv) > 1 else 8
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
phrases = [[m for m, _ in p] for p in lit_gold(os.path.join(racine, "data", "test.gold"))]
jetons = sum(map(len, phrases))
t = etiquette.Tagger(data=os.path.join(racine, "data"))
t.tag_sents(phrases)


def mediane(f):
    v = []
    for _ in range(runs):
        d = time.perf_counter()
        f()
        v.append(time.perf_counter() - d)
    return sorted(v)[len(v) // 2]


un = mediane(lambda: t.tag_sents(phrases))
print(f"1 thread   {un:.3f} s  {jetons / un / 1e6:.2f} M tokens/s ({jetons} tokens)")
# Four passes over the sentences per run, so that each thread has work enough.
parts = [phrases[k::fils] for k in range(fils)]
with ThreadPoolExecutor(fils) as ex:
    list(ex.map(t.tag_sents, parts))
    seul = mediane(lambda: [t.tag_sents(phrases) for _ in range(4)])
    plusieurs = mediane(lambda: [list(ex.map(t.tag_sents, parts)) for _ in range(4)])
print(f"{fils} threads  {plusieurs:.3f} s against {seul:.3f} s on one for 4 passes: {seul / plusieurs:.2f} times")
