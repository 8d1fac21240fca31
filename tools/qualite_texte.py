#!/usr/bin/env python3
"""Accuracy of etiquette on raw prose.

  qualite_texte.py ETIQUETTE GOLD [--data DIR | --model FILE] [--prose FILE] [--naive]
  qualite_texte.py --prose-only GOLD

Turns the sentences of GOLD ("word tag" lines, sentences framed by <s> and </s>, as
prepare_corpus writes data/test.gold) back into ordinary prose: straight double quotes
attached to their words, no space before punctuation, the corpus's doubled '?', '!',
';' and the '.' after a final abbreviation written once, sentences flowing in
paragraphs of up to 8 sentences wrapped at 72 columns, a sentence without final
punctuation (a heading) standing as a paragraph of its own. Tags that prose with
ETIQUETTE (--data DIR or --model FILE is passed on), aligns its tokens with the gold ones and prints:
the share of gold tokens reproduced exactly, and the tag accuracy (gold tokens
reproduced with their gold tag, over all gold tokens); the gold tokens are those that
stand in the prose, in its order. --prose FILE keeps the prose;
--naive tags a naive cut instead (runs of letters and digits, every other character a
token, a sentence ending at . ? !), for comparison. --prose-only writes the prose on
standard output and tags nothing.
"""
import re
import subprocess
import sys

MARQUES = {".", ",", ";", ":", "?", "!"}
FINS = {".", "?", "!", ";", ":", ")", "''", "'"}
FENETRE = 12


def lit_gold(chemin):
    phrases, phrase = [], []
    with open(chemin, "rb") as f:
        for ligne in f:
            mot, tag = ligne.rstrip(b"\n").rsplit(b" ", 1)
            mot, tag = mot.decode("latin-1"), tag.decode("latin-1")
            if mot == "<s>":
                phrase = []
            elif mot == "</s>":
                phrases.append(phrase)
            else:
                phrase.append((mot, tag))
    return phrases


def du_texte(paires):
    """One sentence of corpus (word, tag) pairs as they stand in the text: the doubled
    final '?', '!' or ';' once, no '.' after a final abbreviation, a closing quote after
    the marks it follows (city '' . -> city . '')."""
    m = list(paires)
    if len(m) >= 2 and m[-1][0] == m[-2][0] and m[-1][0] in ("?", "!", ";"):
        m.pop()
    if len(m) >= 2 and m[-1][0] == "." and len(m[-2][0]) > 1 and m[-2][0].endswith("."):
        m.pop()
    k = 0
    while k < len(m):
        if m[k][0] == "''":
            f = k + 1
            while f < len(m) and m[f][0] in MARQUES:
                f += 1
            if f > k + 1:
                m[k:f] = m[k + 1:f] + [m[k]]
                k = f
                continue
        k += 1
    return m


def en_prose(mots):
    """One sentence of the text's tokens as a writer would type it."""
    m = list(mots)
    texte, colle = "", True  # colle: no space before the next word
    simple_ouverte = False
    for t in m:
        if t == "``":
            texte += ("" if colle else " ") + '"'
            colle = True
        elif t == "''":
            texte += '"'
            colle = False
        elif t in MARQUES or t in (")", "]", "}"):
            texte += t
            colle = False
        elif t in ("(", "[", "{"):
            texte += ("" if colle else " ") + t
            colle = True
        elif t == "--":
            texte += t
            colle = True
        elif t == "'":
            if simple_ouverte:
                texte += t
                colle = False
            else:
                texte += ("" if colle else " ") + t
                colle = True
            simple_ouverte = not simple_ouverte
        else:
            texte += ("" if colle else " ") + t
            colle = False
    return texte, (m[-1] if m else "")


def prose(phrases):
    paragraphes, courant = [], []
    for p in phrases:
        texte, dernier = en_prose([mot for mot, _ in du_texte(p)])
        if not texte:
            continue
        if dernier not in FINS and courant:
            paragraphes.append(courant)
            courant = []
        courant.append(texte)
        if dernier not in FINS or len(courant) == 8:
            paragraphes.append(courant)
            courant = []
    if courant:
        paragraphes.append(courant)
    blocs = []
    for par in paragraphes:
        lignes, ligne = [], ""
        for mot in " ".join(par).split(" "):
            if ligne and len(ligne) + 1 + len(mot) > 72:
                lignes.append(ligne)
                ligne = mot
            else:
                ligne = mot if not ligne else ligne + " " + mot
        lignes.append(ligne)
        blocs.append("\n".join(lignes))
    return "\n\n".join(blocs) + "\n"


def coupe_naive(texte):
    lignes, phrase = [], []
    for t in re.findall(r"[A-Za-z0-9]+|[^\sA-Za-z0-9]", texte):
        phrase.append(t)
        if t in (".", "?", "!"):
            lignes.append(" ".join(phrase))
            phrase = []
    if phrase:
        lignes.append(" ".join(phrase))
    return "\n".join(lignes) + "\n"


def aligne(gold, sortie):
    """Greedy alignment resynchronised on two equal tokens; yields matched pairs."""
    i = j = 0
    while i < len(gold) and j < len(sortie):
        if gold[i][0] == sortie[j][0]:
            yield i, j
            i, j = i + 1, j + 1
            continue
        meilleur = None
        for somme in range(1, 2 * FENETRE + 1):
            for a in range(max(0, somme - FENETRE), min(somme, FENETRE) + 1):
                b = somme - a
                gi, oj = i + a, j + b
                if gi + 1 < len(gold) and oj + 1 < len(sortie) and gold[gi][0] == sortie[oj][0] \
                        and gold[gi + 1][0] == sortie[oj + 1][0]:
                    meilleur = (gi, oj)
                    break
            if meilleur:
                break
        if meilleur:
            i, j = meilleur
        else:
            i, j = i + 1, j + 1


def main(args):
    if len(args) < 2:
        sys.exit(__doc__)
    etiquette, gold_chemin = args[0], args[1]
    if etiquette == "--prose-only":
        sys.stdout.buffer.write(prose(lit_gold(gold_chemin)).encode("latin-1"))
        return
    options, fichier_prose, naive = [], None, False
    k = 2
    while k < len(args):
        if args[k] in ("--data", "--model"):
            options += [args[k], args[k + 1]]
            k += 2
        elif args[k] == "--prose":
            fichier_prose = args[k + 1]
            k += 2
        elif args[k] == "--naive":
            naive = True
            k += 1
        else:
            sys.exit("unknown argument " + args[k])
    phrases = lit_gold(gold_chemin)
    texte = prose(phrases)
    if fichier_prose:
        with open(fichier_prose, "w", encoding="latin-1") as f:
            f.write(texte)
    entree = texte
    if naive:
        entree = coupe_naive(texte)
        options.append("--tokenized")
    r = subprocess.run([etiquette, "--format", "columns"] + options, input=entree.encode("latin-1"),
                       stdout=subprocess.PIPE, check=True)
    sortie = [tuple(l.split("\t")) for l in r.stdout.decode("latin-1").split("\n") if l]
    gold = [jt for p in phrases for jt in du_texte(p)]
    reproduits = justes = 0
    for i, j in aligne(gold, sortie):
        reproduits += 1
        justes += gold[i][1] == sortie[j][1]
    n = len(gold)
    print("gold tokens        %d" % n)
    print("tokens written     %d" % len(sortie))
    print("gold tokens found  %.2f %%  %d / %d" % (100.0 * reproduits / n, reproduits, n))
    print("tag accuracy       %.2f %%  %d / %d" % (100.0 * justes / n, justes, n))
    print("on tokens found    %.2f %%  %d / %d" % (100.0 * justes / max(reproduits, 1), justes, reproduits))


if __name__ == "__main__":
    main(sys.argv[1:])
