/*
 * Turns the scored results of one or more taggers into a single HTML page, with inline style and
 * SVG figures, and writes it to disk. page_rapport_html() first picks the frequent tags from the
 * first result and numbers the glossary, then appends the sections in reading order; each section
 * function returns a piece of markup and changes no shared state. A result is known everywhere by
 * its index in bilans, which fixes its colour and its element ids. Tag names in the figures link
 * to glossary rows through anchors made from the same numbering. ecrit_page_html() does the
 * writing and reports failure as text.
 */
#include "rapport_html.h"

#include "ecriture_en_place.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "glossaire_brown.h"
#include "universel.h"

// One colour per result, in order (cycled beyond six results).
static const char *const COULEURS[] = {"#4e79a7", "#e8762b", "#59a14f", "#b07aa1", "#76b7b2", "#c9a227"};
// Counted from the array, so a colour can be added or removed without touching the modulo in
// couleur().
static const size_t NB_COULEURS = sizeof COULEURS / sizeof COULEURS[0];

// The squares are drawn CELLULE - 1 wide, which leaves a 1 px gap between neighbours.
static const int CELLULE = 26;           // side of a heat-map cell, px
static const int LARGEUR_F1 = 640;          // length of a 100 % bar of F1, px
static const int LARGEUR_PRECISION = 560;   // and of the error rates' scale
static const size_t LONGUEUR_ETIQUETTE = 12;  // characters of a tag shown on an axis

// Length of the UTF-8 sequence starting at s[i], 0 when it is not a valid one.
static size_t longueur_utf8(const std::string &s, size_t i) {
  // Read as unsigned: with a signed char, bytes from 0x80 up would be negative and the shifts
  // below would not match.
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte alone gives the length: 0xc3 >> 5 is 0x6, so 2 bytes; 0xe2 >> 4 is 0xe, so 3. A
  // continuation byte (0x80 to 0xbf) matches no pattern and gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
  // A sequence cut off by the end of the string is refused here, before the loops below read its
  // later bytes.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; k++)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return 0;
  // The mask drops the length bits of the lead byte: 0x1f for 2 bytes, 0x0f for 3, 0x07 for 4.
  // Each later byte then brings 6 bits.
  unsigned long v = n == 1 ? c : c & (0x7f >> n);
  for (size_t k = 1; k < n; k++) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  // Smallest code point that needs n bytes, indexed by n. It refuses overlong forms: 0xc0 0xaf
  // decodes to 0x2f, below 0x80, so it is not accepted as a disguised slash.
  static const unsigned long minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // Surrogates (0xd800 to 0xdfff) and values above 0x10ffff are well formed as bytes but are no
  // characters.
  if (v < minimum[n] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
  return n;
}

// Makes any byte string fit for element text and for quoted attribute values alike, since both
// kinds of quote are escaped. The output is valid UTF-8 whatever the input. It must be applied
// once only: a second pass would turn "&amp;" into "&amp;amp;".
std::string echappe_xml(const std::string &texte) {
  std::string r;
  for (size_t i = 0; i < texte.size();) {
    char c = texte[i];
    size_t n = longueur_utf8(texte, i);
    if (n == 0 || (n == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')) {
      r += "\xef\xbf\xbd";  // U+FFFD: XML has no way to carry these bytes
      // Only one byte is skipped after a bad one, so a good character right behind it survives:
      // 0xc3 followed by 'A' gives U+FFFD and then 'A'.
      i++;
      continue;
    }
    // These two are encoded ef bf be and ef bf bf, hence the test on the third byte. They pass
    // longueur_utf8(), which checks the encoding only.
    if (n == 3 && texte.compare(i, 2, "\xef\xbf") == 0 && static_cast<unsigned char>(texte[i + 2]) >= 0xbe) {
      r += "\xef\xbf\xbd";  // U+FFFE and U+FFFF are no XML characters either
      i += n;
      continue;
    }
    // Testing the first byte is enough: the lead byte of a longer sequence is 0x80 or more and
    // equals none of these ASCII cases, so the default copies the n bytes whole.
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&#39;"; break;
      default: r.append(texte, i, n);
    }
    i += n;
  }
  return r;
}

static std::string entier(long n) { return std::to_string(n); }

// A coordinate or length for an SVG attribute, to a tenth of a pixel. SVG wants a decimal point,
// so the page counts on a numeric locale that writes one.
static std::string px(double v) {
  char s[32];
  snprintf(s, sizeof s, "%.1f", v);
  return s;
}

// A count short enough for a cell: 950, 1.2k, 17k.
static std::string compte_court(long n) {
  // From 10,000 up the division rounds to the nearest thousand: 17,499 gives 17k and 17,500 gives
  // 18k. Below that one decimal is kept, so 9,999 is written 10.0k.
  char s[32];
  if (n < 1000)
    snprintf(s, sizeof s, "%ld", n);
  else if (n < 10000)
    snprintf(s, sizeof s, "%.1fk", static_cast<double>(n) / 1000.0);
  else
    snprintf(s, sizeof s, "%ldk", (n + 500) / 1000);
  return s;
}

// A tag for an axis: cut to LONGUEUR_ETIQUETTE characters (the full name is in the title).
static std::string etiquette(const std::string &tag) {
  // Lengths are compared in bytes, so a tag with accented letters may be cut to fewer characters
  // than an ASCII one.
  if (tag.size() <= LONGUEUR_ETIQUETTE) return tag;
  // One place is kept for the ellipsis: an ASCII tag of 15 letters keeps 11 and gets the sign as
  // its twelfth. When byte n continues a character, n moves back to its lead byte, which substr()
  // then leaves out as well.
  size_t n = LONGUEUR_ETIQUETTE - 1;
  while (n > 0 && (static_cast<unsigned char>(tag[n]) & 0xc0) == 0x80) n--;  // not inside a character
  return tag.substr(0, n) + "\xe2\x80\xa6";
}

// White to `fonce` as t goes from 0 to 1.
static std::string teinte(double t, int r, int g, int b) {
  // Each channel moves in a straight line from 255 to its final value: for 0x1a (26) and t = 0.5,
  // 255 - 114.5 rounds to 141. t must stay within 0 to 1, or a channel would no longer fit its two
  // hex digits.
  auto m = [t](int fin) { return static_cast<int>(std::lround(255.0 + (fin - 255.0) * t)); };
  char s[16];
  snprintf(s, sizeof s, "#%02x%02x%02x", m(r), m(g), m(b));
  return s;
}

// Takes the result's index in bilans, not a running count, so a result keeps its colour in every
// section even where others are skipped.
static const char *couleur(size_t i) { return COULEURS[i % NB_COULEURS]; }

// The tags of the page's glossary, each with its anchor and its meaning ("" for a tag set
// without a glossary); the heat maps and the F1 bars link each tag name to its entry.
struct glossaire_page {
  std::vector<std::string> tags;         // in the glossary's order
  std::map<std::string, size_t> numero;  // tag -> its place in tags
  std::vector<std::string> sens;         // per tag, "" without a glossary
  bool brown = false;                    // every tag has a meaning
  // The anchor is made from the tag's number rather than its name, so no character of a tag needs
  // care inside an id or a link. section_glossaire() writes the matching ids. An unknown tag gives
  // "", which nom_tag_svg() takes as "no link".
  std::string ancre(const std::string &tag) const {
    auto e = numero.find(tag);
    return e == numero.end() ? "" : "tag-" + std::to_string(e->second);
  }
  // The tag's name and its meaning, for a title.
  std::string titre(const std::string &tag) const {
    auto e = numero.find(tag);
    return e == numero.end() || sens[e->second].empty() ? tag : tag + ": " + sens[e->second];
  }
};

// The tags of the page's glossary. When every tag given or gold in a result is a Brown tag
// (sens_brown), the whole Brown tag set in the order of glossaire_brown(), then those of
// the results it does not list (NN-TL) in name order; otherwise the results' tags in name
// order, without meanings.
static glossaire_page glossaire_des_tags(const std::vector<bilan> &bilans) {
  std::set<std::string> vus;
  for (const bilan &b : bilans)
    for (const auto &[nom, c] : b.par_tag) vus.insert(nom);
  glossaire_page g;
  // Without this test, an empty set would pass the loop below and count as Brown, as no tag would
  // be there to contradict it.
  g.brown = !vus.empty();
  for (const std::string &t : vus)
    if (sens_brown(t).empty()) g.brown = false;
  if (g.brown)
    for (const sens_tag &s : glossaire_brown()) {
      // Taking the listed tags out of vus leaves just the extra ones for the loop after this, so
      // that no tag enters the glossary twice.
      vus.erase(s.tag);
      g.tags.push_back(s.tag);
    }
  for (const std::string &t : vus) g.tags.push_back(t);
  // Runs once the order is final, as the numbers become anchors. sens gets an entry for every tag,
  // even an empty one, because titre() indexes it with the number of the tag.
  for (size_t i = 0; i < g.tags.size(); i++) {
    g.numero[g.tags[i]] = i;
    g.sens.push_back(g.brown ? sens_brown(g.tags[i]) : "");
  }
  return g;
}

// A tag's name on an axis of a figure: a link to its glossary entry, its name and meaning
// on hover.
static std::string nom_tag_svg(const glossaire_page &g, const std::string &tag, const std::string &attributs) {
  // attributs goes into the markup unescaped, so callers must pass ready-made attributes; the
  // tag's name and title are escaped here. The title holds the full name, which the label may have
  // cut.
  std::string ancre = g.ancre(tag);
  std::string texte = "<text " + attributs + "><title>" + echappe_xml(g.titre(tag)) + "</title>" +
                      echappe_xml(etiquette(tag)) + "</text>";
  return ancre.empty() ? texte : "<a href=\"#" + ancre + "\">" + texte + "</a>";
}

// One swatch and name per result, with a star after the best. meilleur_bilan() gives an index; a
// negative one, meaning no best result, equals no i and so leaves every name without a star.
static std::string legende_resultats(const std::vector<bilan> &bilans) {
  const int meilleur = meilleur_bilan(bilans);
  std::string h = "<p class=\"legende\">";
  for (size_t i = 0; i < bilans.size(); i++)
    h += "<span class=\"pastille\" style=\"background:" + std::string(couleur(i)) + "\"></span>" +
         echappe_xml(bilans[i].nom) + (static_cast<int>(i) == meilleur ? " <span class=\"meilleur\">\xe2\x98\x85</span>" : "") +
         " ";
  return h + "</p>\n";
}

// One horizontal bar of a percentage (or "-"), its value written after it.
static std::string barre(double x, double y, double largeur, double hauteur, const std::string &valeur,
                         const char *teinte_barre, const std::string &titre) {
  // valeur must be "-" or text that std::stod can read, otherwise it throws. "85.5" on a width of
  // 640 gives a bar of 547.2 px; "-" gives an empty bar, with the dash still written beside it.
  double longueur = valeur == "-" ? 0.0 : std::stod(valeur) / 100.0 * largeur;
  std::string h = "<g><title>" + echappe_xml(titre) + "</title>";
  h += "<rect x=\"" + px(x) + "\" y=\"" + px(y) + "\" width=\"" + px(longueur) + "\" height=\"" + px(hauteur) +
       "\" fill=\"" + teinte_barre + "\"/>";
  h += "<text class=\"valeur\" x=\"" + px(x + longueur + 4) + "\" y=\"" + px(y + hauteur - 3) + "\">" + valeur +
       "</text></g>";
  return h;
}

// Grid lines and labels at 0, 25, 50, 75 and 100 % under bars that start at x.
static std::string graduations(double x, double largeur, double haut, double bas) {
  // To be appended before the bars: SVG paints in document order, so the lines then stay behind
  // them.
  std::string h;
  for (int p = 0; p <= 100; p += 25) {
    double gx = x + p / 100.0 * largeur;
    h += "<line class=\"grille\" x1=\"" + px(gx) + "\" y1=\"" + px(haut) + "\" x2=\"" + px(gx) + "\" y2=\"" +
         px(bas) + "\"/>";
    h += "<text class=\"axe\" x=\"" + px(gx) + "\" y=\"" + px(bas + 14) + "\" text-anchor=\"middle\">" + entier(p) +
         " %</text>";
  }
  return h;
}

// The scale of a group of error rates (points): from 0 when the rates it shows are at most
// 25 points, otherwise from a step below the lowest one (so that its bar shows), up to the
// highest rate within 15 points of the lowest, one point long at least, in steps of a
// round size, 5 at most. A tenth of a point is then at least 1/250 of the scale's length;
// rates beyond its end are drawn cut.
struct echelle {
  // All three are in points of error rate. fin is always above debut, which the division in
  // section_precision() needs.
  double debut, fin, pas;
};

static echelle echelle_erreurs(const std::vector<double> &erreurs) {
  // erreurs must not be empty, since the iterator is dereferenced at once; the caller skips a
  // group without rates. For rates of 3.1, 3.8 and 22, bas is 3.1 and haut 3.8, as 22 lies more
  // than 15 points above. The range is then 3.8, the step 1 and the scale 0 to 4, with the bar for
  // 22 cut.
  const double bas = *std::min_element(erreurs.begin(), erreurs.end());
  double haut = bas;
  for (double e : erreurs)
    if (e <= bas + 15.0) haut = std::max(haut, e);
  const double depart = haut <= 25.0 ? 0.0 : bas, etendue = std::max(haut - depart, 1.0);
  // In rising order, so the first step that fits is the finest one that covers the range in at
  // most five parts. The 1e-9 keeps an exact fit, such as 1 / 0.2, from being lost to rounding.
  static const double PAS[] = {0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20, 25};
  double pas = 25;
  for (double p : PAS)
    if (etendue / p <= 5.0 + 1e-9) {
      pas = p;
      break;
    }
  echelle e;
  e.pas = pas;
  // With rates of 30.2 and 31 the step is 0.2: 30.2 / 0.2 is 151 steps, less one is 150, so the
  // scale starts at 30 and the lowest bar keeps a visible length. The 1e-9 guards against a
  // quotient that falls just under a whole number.
  e.debut = depart == 0.0 ? 0.0 : std::max(0.0, std::floor(bas / pas + 1e-9) * pas - pas);
  // Rounded up to a whole step so that the last grid line falls on the end of the scale; in the
  // example above, 31.
  e.fin = std::ceil(std::max(haut, e.debut + etendue) / pas - 1e-9) * pas;
  return e;
}

// A number of points as the scale writes it: 2, 2.5, 0.25.
static std::string points(double v) {
  char s[32];
  // Two decimals are always printed, so the point stops the removal of zeros: "20.00" becomes
  // "20." and then "20", never "2".
  snprintf(s, sizeof s, "%.2f", v);
  std::string t = s;
  while (t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
  return t;
}

// Writes the accuracy table and, from the same counts, the error rate bars. Rows and bar groups
// share the index l (all, known, unknown words) and columns and bars the index i of the result,
// and the ids are built from the two. faits is matched to bilans by position.
static std::string section_precision(const std::vector<bilan> &bilans, const std::vector<faits_modele> &faits) {
  struct ligne {
    const char *nom;
    long justes, total;
  };
  std::vector<std::vector<ligne>> valeurs;
  // The counts for unknown words are found by subtraction. With 1,000 words, 950 of them known,
  // and 960 right, 930 of these known, unknown words stand at 30 right out of 50.
  for (const bilan &b : bilans)
    valeurs.push_back({{"all words", b.justes, b.mots},
                       {"known words", b.connus_justes, b.connus},
                       {"unknown words", b.justes - b.connus_justes, b.mots - b.connus}});
  const int meilleur = meilleur_bilan(bilans);
  std::string h = "<h2>Accuracy</h2>\n";
  if (meilleur >= 0)
    h += "<p class=\"verdict\"><span class=\"meilleur\">\xe2\x98\x85</span> Most accurate: <b>" +
         echappe_xml(bilans[static_cast<size_t>(meilleur)].nom) + "</b>, " +
         pourcent(bilans[static_cast<size_t>(meilleur)].justes, bilans[static_cast<size_t>(meilleur)].mots) +
         " % of all words.</p>\n";
  h += "<table class=\"precision\">\n<tr><th></th>";
  for (size_t i = 0; i < bilans.size(); i++)
    h += "<th" + std::string(static_cast<int>(i) == meilleur ? " class=\"meilleur-colonne\"" : "") +
         "><span class=\"pastille\" style=\"background:" + std::string(couleur(i)) + "\"></span>" +
         echappe_xml(bilans[i].nom) +
         (static_cast<int>(i) == meilleur ? " <span class=\"meilleur\" id=\"meilleur\">\xe2\x98\x85 most accurate</span>"
                                          : "") +
         "</th>";
  h += "</tr>\n";
  for (size_t l = 0; l < 3; l++) {
    h += "<tr><th>" + std::string(valeurs[0][l].nom) + "</th>";
    for (size_t i = 0; i < bilans.size(); i++) {
      const ligne &v = valeurs[i][l];
      h += "<td id=\"precision-" + entier(static_cast<long>(i)) + "-" + entier(static_cast<long>(l)) +
           "\"><b>" + pourcent(v.justes, v.total) + " %</b> <span class=\"sur\">" + entier(v.justes) + " / " +
           entier(v.total) + "</span></td>";
    }
    h += "</tr>\n";
  }
  // What is known of each model: its file's size, learning time and tagging speed.
  bool des_faits = false;
  // A negative figure means "not known". The three extra rows appear as soon as one model has one
  // figure.
  for (const faits_modele &f : faits)
    des_faits = des_faits || f.octets >= 0 || f.secondes_apprentissage >= 0 || f.secondes_etiquetage >= 0;
  if (des_faits) {
    // texte is inserted as markup, because the figures below carry their own span; it must not
    // hold unescaped outside text. An empty one shows as a dash.
    auto cellule = [](const std::string &id, const std::string &texte) {
      return "<td id=\"" + id + "\">" + (texte.empty() ? "<span class=\"sur\">&#8212;</span>" : texte) + "</td>";
    };
    // One pass over the results fills the three rows side by side, and they are joined to the
    // table afterwards.
    std::string taille = "<tr><th>model file</th>", appris = "<tr><th>learning</th>",
                vitesse = "<tr><th>tagging speed</th>";
    for (size_t i = 0; i < bilans.size(); i++) {
      // faits may be shorter than bilans; a result without an entry takes a default faits_modele.
      faits_modele f = i < faits.size() ? faits[i] : faits_modele{};
      char t[64] = "";
      if (f.octets >= 0) {
        const double o = static_cast<double>(f.octets);
        // Units are decimal: 2,500,000 bytes is written 2.5 MB and 640,000 is written 640.0 kB,
        // followed by the exact count.
        snprintf(t, sizeof t, "%.1f %s <span class=\"sur\">%lld bytes</span>", o >= 1e6 ? o / 1e6 : o / 1e3,
                 o >= 1e6 ? "MB" : "kB", f.octets);
      }
      taille += cellule("taille-" + entier(static_cast<long>(i)), t);
      // The buffer is shared by the three cells, so it is emptied between them; otherwise an
      // unknown figure would repeat the one before it instead of showing a dash.
      t[0] = '\0';
      if (f.secondes_apprentissage >= 0) snprintf(t, sizeof t, "%.1f s", f.secondes_apprentissage);
      appris += cellule("apprentissage-" + entier(static_cast<long>(i)), t);
      t[0] = '\0';
      // Strictly positive here, unlike the other figures, because the time is a divisor: 50,000
      // words in 2 s give 25000 words/s.
      if (f.secondes_etiquetage > 0 && bilans[i].mots > 0)
        snprintf(t, sizeof t, "%.0f words/s <span class=\"sur\">%.2f s</span>",
                 static_cast<double>(bilans[i].mots) / f.secondes_etiquetage, f.secondes_etiquetage);
      vitesse += cellule("vitesse-" + entier(static_cast<long>(i)), t);
    }
    h += taille + "</tr>\n" + appris + "</tr>\n" + vitesse + "</tr>\n";
  }
  h += "</table>\n";
  if (des_faits)
    h += "<p class=\"note\">Learning: the time the model took to learn, as measured by the run that made this page; "
         "tagging speed: the words scored here over the time tagging them took, loading the model included. "
         "&#8212; where not known.</p>\n";

  // Error rates, one scale per group fitted to its rates and written under it.
  const double gauche = 110, hauteur = 16, marge = 4, pas_barre = hauteur + 3;
  // Each bar takes 19 px, and 34 px are left below a group for its scale. Two results give 72 px a
  // group, and 224 px for the whole figure.
  const double haut_groupe = bilans.size() * pas_barre + 34;
  h += "<h3>Error rates</h3>\n<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"graphe\" width=\"" + px(gauche + LARGEUR_PRECISION + 330) +
       "\" height=\"" + px(3 * haut_groupe + 8) + "\" role=\"img\">";
  for (size_t l = 0; l < 3; l++) {
    const double y0 = 8 + l * haut_groupe;
    // Results with no word in this group are left out, which avoids a division by zero and keeps
    // them from weighing on the scale.
    std::vector<double> erreurs;
    for (size_t i = 0; i < bilans.size(); i++)
      if (valeurs[i][l].total > 0)
        erreurs.push_back(100.0 * static_cast<double>(valeurs[i][l].total - valeurs[i][l].justes) /
                          static_cast<double>(valeurs[i][l].total));
    h += "<text class=\"tag\" x=\"" + px(gauche - 8) + "\" y=\"" + px(y0 + bilans.size() * pas_barre / 2 + 4) +
         "\" text-anchor=\"end\">" + valeurs[0][l].nom + "</text>";
    // The group's name is already written and its height stays reserved, so the groups below do
    // not move up.
    if (erreurs.empty()) continue;
    const echelle e = echelle_erreurs(erreurs);
    const double bas = y0 + bilans.size() * pas_barre + marge;
    // Only the upper end is clamped: the scale starts at or below the lowest rate, so no bar can
    // get a negative length.
    auto x_de = [&](double v) { return gauche + (std::min(v, e.fin) - e.debut) / (e.fin - e.debut) * LARGEUR_PRECISION; };
    // g is a sum of steps and may drift slightly above fin; the margin of a thousandth of a step
    // keeps the last line from being dropped.
    for (double g = e.debut; g <= e.fin + e.pas / 1000; g += e.pas) {
      h += "<line class=\"grille\" x1=\"" + px(x_de(g)) + "\" y1=\"" + px(y0 - 3) + "\" x2=\"" + px(x_de(g)) +
           "\" y2=\"" + px(bas) + "\"/><text class=\"axe\" x=\"" + px(x_de(g)) + "\" y=\"" + px(bas + 11) +
           "\" text-anchor=\"middle\">" + points(g) + "</text>";
    }
    h += "<text class=\"axe echelle\" x=\"" + px(gauche + LARGEUR_PRECISION + 30) + "\" y=\"" + px(bas + 11) +
         "\">error rate, % (" + (e.debut > 0 ? "from " + points(e.debut) + ", " : "") + "a line every " +
         points(e.pas) + (e.pas == 1 ? " point" : " points") + ")</text>";
    for (size_t i = 0; i < bilans.size(); i++) {
      const ligne &v = valeurs[i][l];
      if (v.total == 0) continue;
      const double erreur = 100.0 * static_cast<double>(v.total - v.justes) / static_cast<double>(v.total);
      const double y = y0 + i * pas_barre, fin = x_de(erreur);
      // Decided on the true rate, since fin has already been clamped to the end of the scale. The
      // label still gives the true rate.
      const bool coupe = erreur > e.fin;
      char texte[32];
      snprintf(texte, sizeof texte, "%.2f", erreur);
      h += "<g><title>" +
           echappe_xml(bilans[i].nom + ", " + v.nom + ": " + texte + " % wrong (accuracy " +
                       pourcent(v.justes, v.total) + " %, " + entier(v.justes) + " / " + entier(v.total) + ")") +
           "</title><rect class=\"erreur\" id=\"erreur-" + entier(static_cast<long>(i)) + "-" +
           entier(static_cast<long>(l)) + "\" x=\"" + px(gauche) + "\" y=\"" + px(y) + "\" width=\"" +
           px(fin - gauche) + "\" height=\"" + px(hauteur) + "\" fill=\"" + couleur(i) + "\"/>";
      if (coupe)  // a break near the end: the bar goes on beyond the scale
        h += "<path d=\"M" + px(fin - 14) + " " + px(y + hauteur + 1) + " l6 " + px(-hauteur - 2) + " M" +
             px(fin - 8) + " " + px(y + hauteur + 1) + " l6 " + px(-hauteur - 2) +
             "\" stroke=\"#fff\" stroke-width=\"3\"/>";
      h += "<text class=\"valeur\" x=\"" + px(fin + 4) + "\" y=\"" + px(y + hauteur - 4) + "\">" + texte + " %" +
           (coupe ? " (off the scale)" : "") +
           (static_cast<int>(i) == meilleur ? " <tspan class=\"meilleur\">\xe2\x98\x85</tspan>" : "") + "</text></g>";
    }
  }
  h += "</svg>\n<p class=\"note\">The bars are error rates (100 % less the accuracy): shorter is better. "
       "Each group has a scale of its own, written under it, that starts at 0 or, when every rate is high, a step "
       "below the lowest, so that a tenth of a point shows; a bar cut by two white strokes goes beyond its scale.</p>\n";
  return h;
}

// The heat map of one result: rows the gold tags, columns the same tags given, then
// "other" for any other tag given; every row sums to the tag's gold count.
static std::string carte(const bilan &b, const std::vector<std::string> &tags, long max_juste, long max_erreur,
                         size_t longueur_max, const glossaire_page &g) {
  // The axis hint takes the first 18 px; the column labels, rotated, stand below it.
  const double marge_gauche = 12 + 6.6 * longueur_max, marge_haut = 30 + 6.6 * std::max<size_t>(longueur_max, 5);
  const size_t n = tags.size();
  const double ecart_autre = 6;
  // The grid has n rows but n + 1 columns: the last one, "other", is set 6 px apart.
  const double largeur = marge_gauche + (n + 1) * CELLULE + ecart_autre + 8, hauteur = marge_haut + n * CELLULE + 8;
  std::string h = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"carte\" width=\"" + px(largeur) +
                  "\" height=\"" + px(hauteur) + "\" role=\"img\">";
  h += "<text class=\"axe\" x=\"4\" y=\"12\">gold \xe2\x86\x93  given \xe2\x86\x92</text>";
  for (size_t j = 0; j <= n; j++) {
    // Text turned by -90 degrees lies to the left of its baseline, so the 4 px shift brings it to
    // the middle of the column.
    double x = marge_gauche + j * CELLULE + (j == n ? ecart_autre : 0) + CELLULE / 2.0 + 4;
    const std::string place = "transform=\"translate(" + px(x) + "," + px(marge_haut - 6) + ") rotate(-90)\"";
    if (j < n)
      h += nom_tag_svg(g, tags[j], "class=\"tag\" " + place);
    else
      h += "<text class=\"tag autre\" " + place + "><title>any other tag</title>other</text>";
  }
  for (size_t i = 0; i < n; i++) {
    // Every result must have an entry in par_tag for every tag shown; at() throws
    // std::out_of_range when one is missing.
    const compte_tag &c = b.par_tag.at(tags[i]);
    double y = marge_haut + i * CELLULE;
    h += nom_tag_svg(g, tags[i],
                     "class=\"tag\" x=\"" + px(marge_gauche - 6) + "\" y=\"" + px(y + CELLULE / 2.0 + 4) +
                         "\" text-anchor=\"end\"");
    // Starts at the gold count and loses each cell as it is drawn, so the "other" column has to
    // come last. A tag with 120 gold words, 100 right and confusions of 8 and 5 in the columns
    // shown leaves 7.
    long autres = c.gold;
    for (size_t j = 0; j <= n; j++) {
      long v;
      if (j < n) {
        auto e = b.confusions.find({tags[i], tags[j]});
        // The diagonal comes from the count of right answers, not from confusions, and a pair that
        // confusions does not hold counts as 0.
        v = i == j ? c.justes : e == b.confusions.end() ? 0 : e->second;
        autres -= v;
      } else {
        v = autres;
      }
      bool diagonale = i == j;
      long max = diagonale ? max_juste : max_erreur;
      // The square root lifts small counts, and the 0.12 makes even one word visible: 1 out of
      // 10,000 gives about 0.13. At 2,500 out of 10,000 t is 0.56, just past the point where the
      // count is written in white to stay readable.
      double t = v == 0 || max == 0 ? 0.0 : 0.12 + 0.88 * std::sqrt(static_cast<double>(v) / static_cast<double>(max));
      std::string fond = v == 0 ? "#f4f4f4" : diagonale ? teinte(t, 0x1a, 0x7f, 0x37) : teinte(t, 0xb3, 0x1b, 0x1b);
      double x = marge_gauche + j * CELLULE + (j == n ? ecart_autre : 0);
      std::string titre =
          b.nom + ": gold " + tags[i] + ", given " + (j < n ? tags[j] : "another tag") + ": " + entier(v);
      h += "<g><title>" + echappe_xml(titre) + "</title><rect x=\"" + px(x) + "\" y=\"" + px(y) + "\" width=\"" +
           entier(CELLULE - 1) + "\" height=\"" + entier(CELLULE - 1) + "\" fill=\"" + fond + "\"" +
           (diagonale ? " class=\"diagonale\"" : "") + "/>";
      if (v > 0)
        h += "<text class=\"compte" + std::string(t > 0.55 ? " clair" : "") + "\" x=\"" + px(x + (CELLULE - 1) / 2.0) +
             "\" y=\"" + px(y + CELLULE / 2.0 + 3) + "\" text-anchor=\"middle\">" + compte_court(v) + "</text>";
      h += "</g>";
    }
  }
  return h + "</svg>";
}

// Finds the largest counts over all results before drawing any map, so that equal counts get equal
// shades from one map to the next. Right and wrong answers have separate maxima, so the large
// counts of the diagonal do not make the errors fade.
static std::string section_confusions(const std::vector<bilan> &bilans, const std::vector<std::string> &tags,
                                      const glossaire_page &g) {
  std::string h = "<h2>Confusions among the " + entier(static_cast<long>(tags.size())) +
                  " most frequent gold tags</h2>\n";
  if (tags.empty()) return h + "<p>No word was scored.</p>\n";
  long max_juste = 0, max_erreur = 0;
  size_t longueur_max = 0;
  // Capped like the labels themselves, as this length sets the margins of the maps: 12 characters
  // give 12 + 79.2 px on the left.
  for (const std::string &t : tags) longueur_max = std::max(longueur_max, std::min(t.size(), LONGUEUR_ETIQUETTE));
  for (const bilan &b : bilans)
    for (const std::string &g : tags) {
      // Inside this loop g is a gold tag and hides the glossary of the same name; the call to
      // carte() further down uses the glossary again.
      const compte_tag &c = b.par_tag.at(g);
      max_juste = std::max(max_juste, c.justes);
      // Starts as the tag's errors and loses those that have a column, so it ends as the "other"
      // cell of carte(). That cell is shaded on the error scale too and must count in its maximum.
      long reste = c.gold - c.justes;
      for (const std::string &d : tags) {
        auto e = b.confusions.find({g, d});
        if (e != b.confusions.end()) {
          max_erreur = std::max(max_erreur, e->second);
          reste -= e->second;
        }
      }
      max_erreur = std::max(max_erreur, reste);
    }
  h += "<p class=\"note\">A row is a gold tag, a column the tag given; <i>other</i> gathers the tags given outside "
       "these columns, so a row adds up to the tag's count in the gold file. <span class=\"cle juste\"></span> right "
       "(the diagonal, outlined) and <span class=\"cle erreur\"></span> wrong, darker for more, on one scale for all "
       "results; 1.2k means about 1,200. Hover over a cell for its exact count, over a tag for its meaning; a tag "
       "leads to its entry in the <a href=\"#tags\">glossary of the tags</a>.</p>\n<div class=\"rangee\">\n";
  for (size_t i = 0; i < bilans.size(); i++)
    h += "<figure><figcaption><span class=\"pastille\" style=\"background:" + std::string(couleur(i)) + "\"></span>" +
         echappe_xml(bilans[i].nom) + "</figcaption>" + carte(bilans[i], tags, max_juste, max_erreur, longueur_max, g) +
         "</figure>\n";
  return h + "</div>\n";
}

// Draws one group of bars per tag, one bar per result. f1() returns text, which serves both as the
// label and, through barre(), as the length of the bar.
static std::string section_f1(const std::vector<bilan> &bilans, const std::vector<std::string> &tags,
                              const glossaire_page &g) {
  std::string h = "<h2>F1 of the " + entier(static_cast<long>(tags.size())) + " most frequent gold tags</h2>\n";
  if (tags.empty()) return h + "<p>No word was scored.</p>\n";
  h += "<p class=\"note\">F1 = 2 &#215; right / (gold + given), the harmonic mean of precision and recall; hover "
       "over a bar for both; a tag leads to its entry in the <a href=\"#tags\">glossary</a>.</p>\n" +
       legende_resultats(bilans);
  // Each bar takes 12 px and a group adds 8 px of space: two results give 32 px per tag.
  const double gauche = 110, hauteur = 11, pas_groupe = bilans.size() * (hauteur + 1) + 8;
  const double bas = 6 + tags.size() * pas_groupe;
  h += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"graphe\" width=\"" + px(gauche + LARGEUR_F1 + 60) +
       "\" height=\"" + px(bas + 22) + "\" role=\"img\">";
  h += graduations(gauche, LARGEUR_F1, 2, bas);
  for (size_t t = 0; t < tags.size(); t++) {
    double y = 6 + t * pas_groupe;
    // Every second group gets a pale band, added before its name and bars because later SVG
    // elements cover earlier ones.
    if (t % 2 == 1)
      h += "<rect class=\"bande\" x=\"0\" y=\"" + px(y - 4) + "\" width=\"" + px(gauche + LARGEUR_F1 + 60) +
           "\" height=\"" + px(pas_groupe) + "\"/>";
    h += nom_tag_svg(g, tags[t],
                     "class=\"tag\" x=\"" + px(gauche - 8) + "\" y=\"" + px(y + (pas_groupe - 8) / 2 + 4) +
                         "\" text-anchor=\"end\"");
    for (size_t i = 0; i < bilans.size(); i++) {
      // A tag that a result does not hold takes the default counts, so its group keeps one place
      // per result.
      auto e = bilans[i].par_tag.find(tags[t]);
      compte_tag c = e == bilans[i].par_tag.end() ? compte_tag{} : e->second;
      std::string v = f1(c);
      h += barre(gauche, y + i * (hauteur + 1), LARGEUR_F1, hauteur, v, couleur(i),
                 bilans[i].nom + ", " + tags[t] + ": F1 " + v + ", precision " + pourcent(c.justes, c.donne) +
                     ", recall " + pourcent(c.justes, c.gold) + " (gold " + entier(c.gold) + ", given " +
                     entier(c.donne) + ", right " + entier(c.justes) + ")");
    }
  }
  return h + "</svg>\n";
}

// The reliability diagram of the results that carry probabilities: per bin of stated
// probability, the share right against the mean stated (the diagonal is a perfect
// calibration), a dot's area by its bin's share of tokens; and the expected error.
static std::string section_calibration(const std::vector<bilan> &bilans) {
  std::string h = "<h2>Calibration</h2>\n<p class=\"note\">Tokens in ten bins of the probability stated for the "
                  "tag given; a dot is a bin, at its mean stated probability and the share of its tokens given their "
                  "gold tag, its area by its share of tokens. The expected calibration error is the mean gap between "
                  "the two, weighted by tokens. Hover over a dot for its figures.</p>\n<div class=\"rangee\">\n"
                  "<table class=\"precision\">\n<tr><th></th><th>expected calibration error</th></tr>\n";
  for (size_t i = 0; i < bilans.size(); i++) {
    // Results without probabilities are skipped but i still counts them, so colours and ids match
    // the rest of the page.
    if (!bilans[i].calib.presente) continue;
    char e[32];
    snprintf(e, sizeof e, "%.2f", 100.0 * erreur_calibration(bilans[i].calib));
    h += "<tr><th><span class=\"pastille\" style=\"background:" + std::string(couleur(i)) + "\"></span>" +
         echappe_xml(bilans[i].nom) + "</th><td id=\"ece-" + entier(static_cast<long>(i)) + "\"><b>" + e +
         " points</b></td></tr>\n";
  }
  h += "</table>\n";
  const double gauche = 50, haut = 10, cote = 320;
  auto x_de = [&](double p) { return gauche + p * cote; };
  // SVG y grows downwards, so the share is turned over: 1 is at y = 10 and 0 at y = 330.
  auto y_de = [&](double p) { return haut + (1.0 - p) * cote; };
  h += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"graphe\" width=\"" + px(gauche + cote + 20) +
       "\" height=\"" + px(haut + cote + 40) + "\" role=\"img\">";
  // Counting in whole tenths gives exact labels, "0.4" for 4 and "1" for 10, with no error
  // building up over the steps.
  for (int g = 0; g <= 10; g += 2) {
    double v = g / 10.0;
    std::string t = g == 10 ? "1" : "0." + entier(g);
    h += "<line class=\"grille\" x1=\"" + px(x_de(v)) + "\" y1=\"" + px(y_de(0)) + "\" x2=\"" + px(x_de(v)) +
         "\" y2=\"" + px(y_de(1)) + "\"/><line class=\"grille\" x1=\"" + px(x_de(0)) + "\" y1=\"" + px(y_de(v)) +
         "\" x2=\"" + px(x_de(1)) + "\" y2=\"" + px(y_de(v)) + "\"/>";
    h += "<text class=\"axe\" x=\"" + px(x_de(v)) + "\" y=\"" + px(y_de(0) + 14) + "\" text-anchor=\"middle\">" + t +
         "</text><text class=\"axe\" x=\"" + px(gauche - 6) + "\" y=\"" + px(y_de(v) + 3) +
         "\" text-anchor=\"end\">" + t + "</text>";
  }
  h += "<line x1=\"" + px(x_de(0)) + "\" y1=\"" + px(y_de(0)) + "\" x2=\"" + px(x_de(1)) + "\" y2=\"" + px(y_de(1)) +
       "\" stroke=\"#999\" stroke-dasharray=\"4 3\"/>";
  h += "<text class=\"axe\" x=\"" + px(x_de(0.5)) + "\" y=\"" + px(y_de(0) + 30) +
       "\" text-anchor=\"middle\">mean stated probability</text>";
  h += "<text class=\"axe\" transform=\"translate(12," + px(y_de(0.5)) +
       ") rotate(-90)\" text-anchor=\"middle\">share right</text>";
  for (size_t i = 0; i < bilans.size(); i++) {
    const calibration &c = bilans[i].calib;
    if (!c.presente) continue;
    std::string points;
    for (int b = 0; b < NB_TRANCHES_CALIBRATION; b++) {
      const tranche_calibration &k = c.tranches[b];
      // An empty bin has no mean, and the divisions below would be by zero. The line then joins
      // the bins on either side of it directly.
      if (k.jetons == 0) continue;
      double n = static_cast<double>(k.jetons);
      // For 200 tokens with probabilities adding up to 170 and 160 of them right, the dot stands
      // at 0.85 across and 0.80 up, that is x = 322 and y = 74. A dot under the diagonal means the
      // tagger claimed more than it achieved.
      double x = x_de(k.somme_p / n), y = y_de(static_cast<double>(k.justes) / n);
      points += (points.empty() ? "" : " ") + px(x) + "," + px(y);
      // The root makes the area follow the share, and the 2.5 px keep a tiny bin visible: a
      // quarter of the tokens gives a radius of 7, all of them 11.5.
      double r = 2.5 + 9.0 * std::sqrt(n / static_cast<double>(c.jetons));
      h += "<g><title>" + echappe_xml(titre_tranche(bilans[i].nom, c, b)) + "</title><circle cx=\"" + px(x) +
           "\" cy=\"" + px(y) + "\" r=\"" + px(r) + "\" fill=\"" + couleur(i) + "\" fill-opacity=\"0.55\"/></g>";
    }
    if (!points.empty())
      h += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + couleur(i) + "\" stroke-width=\"1.5\"/>";
  }
  return h + "</svg>\n</div>\n";
}

// Every tag of the results with its meaning, its universal tag and its gold count; the
// tags alone for a tag set without a glossary.
static std::string section_glossaire(const std::vector<bilan> &bilans, const glossaire_page &g) {
  // This id is the target of the glossary links in the notes of the confusion and F1 sections.
  std::string h = "<h2 id=\"tags\">Glossary of the tags</h2>\n";
  if (g.tags.empty()) return h + "<p>No tag was read.</p>\n";
  if (g.brown)
    h += "<p class=\"note\">The tags of the Brown corpus, in our own words after the tag list of the corpus's "
         "manual, with the universal tag each stands for; a count is the tag's in the gold file.</p>\n";
  else
    h += "<p class=\"note\">This tag set has no glossary: its tags are listed as they are, with their count in the "
         "gold file.</p>\n";
  h += "<table class=\"glossaire\">\n<tr><th>tag</th>" + std::string(g.brown ? "<th>meaning</th><th>universal</th>" : "") +
       "<th>gold</th></tr>\n";
  for (size_t i = 0; i < g.tags.size(); i++) {
    const std::string &t = g.tags[i];
    // Gold counts are read from the first result alone; a tag that has no entry there shows 0.
    long gold = 0;
    if (!bilans.empty()) {
      auto e = bilans[0].par_tag.find(t);
      if (e != bilans[0].par_tag.end()) gold = e->second.gold;
    }
    // Must stay the same form as glossaire_page::ancre(), or the links from the figures lead
    // nowhere.
    h += "<tr id=\"tag-" + std::to_string(i) + "\"><td class=\"nom\">" + echappe_xml(t) + "</td>";
    if (g.brown) {
      // A null pointer means no universal tag and leaves the cell empty; it must be tested, as a
      // null char pointer cannot be appended to a string.
      const char *u = universel_brown(t);
      h += "<td>" + echappe_xml(g.sens[i]) + "</td><td>" + (u != nullptr ? u : "") + "</td>";
    }
    h += "<td class=\"nombre\">" + entier(gold) + "</td></tr>\n";
  }
  return h + "</table>\n";
}

// Class names here must match those written by the sections. The colours of .cle.juste and
// .cle.erreur are the full shades that carte() passes to teinte(), so the key agrees with the
// maps. tr:target lights up the glossary row that a tag's link has led to.
static const char *const STYLE =
    "body{font-family:'DejaVu Sans',Verdana,sans-serif;color:#222;margin:24px 32px;max-width:1340px}"
    "h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 6px;border-bottom:1px solid #ddd;"
    "padding-bottom:3px}h3{font-size:14px;margin:14px 0 2px}p{margin:4px 0}.fichiers{color:#555;font-size:13px}code{font-size:12px}"
    ".note{color:#555;font-size:12px;max-width:1100px}"
    ".rangee{display:flex;flex-wrap:wrap;gap:28px;align-items:flex-start}"
    "figure{margin:6px 0}figcaption{font-size:14px;font-weight:bold;margin-bottom:2px}"
    "table.precision{border-collapse:collapse;font-size:14px;margin-top:8px}"
    "table.precision th,table.precision td{padding:6px 12px;border-bottom:1px solid #e4e4e4;text-align:left}"
    "table.precision td b{font-size:16px}.sur{color:#666;font-size:12px}"
    ".pastille{display:inline-block;width:11px;height:11px;border-radius:2px;margin-right:5px}"
    ".legende{font-size:13px}.legende .pastille{margin-left:10px}"
    ".cle{display:inline-block;width:10px;height:10px;vertical-align:-1px}.cle.juste{background:#1a7f37}"
    ".cle.erreur{background:#b31b1b}"
    "svg text{font-family:'DejaVu Sans',Verdana,sans-serif}"
    "svg .tag{font-size:11px;fill:#222}svg .autre{font-style:italic;fill:#666}"
    "svg .axe{font-size:10px;fill:#777}svg .valeur{font-size:9.5px;fill:#333}"
    "svg .compte{font-size:8.5px;fill:#222}svg .compte.clair{fill:#fff}"
    "svg .diagonale{stroke:#0b4d1f;stroke-width:1.4}svg .grille{stroke:#e2e2e2;stroke-width:1}"
    "svg .bande{fill:#f7f7f7}svg a .tag{fill:#1d4f91}svg a:hover .tag{text-decoration:underline}"
    ".meilleur{color:#b8860b;font-weight:bold}svg .meilleur{fill:#b8860b}.verdict{font-size:15px;margin:6px 0}"
    "th.meilleur-colonne{background:#fdf6e3}.faits{color:#555;font-size:12px}"
    "table.glossaire{border-collapse:collapse;font-size:13px}"
    "table.glossaire th,table.glossaire td{padding:3px 10px;border-bottom:1px solid #eee;text-align:left}"
    "table.glossaire td.nom{font-family:'DejaVu Sans Mono',monospace;font-weight:bold}"
    "table.glossaire td.nombre{text-align:right}table.glossaire tr:target{background:#fff3b0}";

std::string page_rapport_html(const std::vector<bilan> &bilans, const contexte_page &c) {
  // The tags are chosen from the first result and used for all of them, so every map and bar group
  // shows the same rows in the same order.
  std::vector<std::string> tags;
  if (!bilans.empty())
    for (const auto &[nom, compte] : tags_frequents(bilans[0], NB_TAGS_HTML)) tags.push_back(nom);
  // Built before any section, because the figures need the anchors although the glossary itself
  // comes last on the page.
  const glossaire_page g = glossaire_des_tags(bilans);

  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                  "<title>Tagging report</title>\n<style>" + std::string(STYLE) + "</style>\n</head>\n<body>\n";
  h += "<h1>Tagging report</h1>\n<p class=\"fichiers\">Gold tags <code>" + echappe_xml(c.gold) +
       "</code>, lexicon <code>" + echappe_xml(c.lexique) + "</code>: " +
       entier(bilans.empty() ? 0 : bilans[0].mots) +
       " words scored (the sentence boundaries are left out); a word is known when the lexicon holds it.</p>\n";
  // Where the page comes from, as phrases; not to be confused with c.faits, the figures of the
  // models.
  std::vector<std::string> faits;
  if (!c.version.empty()) faits.push_back("made by " + c.version);
  if (!c.commit.empty()) faits.push_back("commit " + c.commit);
  if (!c.date.empty()) faits.push_back("on " + c.date);
  if (!faits.empty()) {
    std::string t;
    for (const std::string &f : faits) t += (t.empty() ? "" : ", ") + f;
    // The first phrase depends on which fields are filled, so the capital is set after joining:
    // "Made by ..." or "Commit ...". t cannot be empty here, since each phrase starts with fixed
    // words. The cast to unsigned char is what toupper() requires.
    t[0] = static_cast<char>(toupper(static_cast<unsigned char>(t[0])));
    h += "<p class=\"faits\" id=\"origine\">" + echappe_xml(t) + ".</p>\n";
  }
  h += legende_resultats(bilans);
  h += section_precision(bilans, c.faits);
  h += section_confusions(bilans, tags, g);
  h += section_f1(bilans, tags, g);
  // The section is left out altogether when no result carries probabilities, rather than shown
  // with an empty diagram.
  if (std::any_of(bilans.begin(), bilans.end(), [](const bilan &b) { return b.calib.presente; }))
    h += section_calibration(bilans);
  h += section_glossaire(bilans, g);
  h += "</body>\n</html>\n";
  return h;
}

// Shorthand for a page without origin or model figures: the other fields of contexte_page keep
// their defaults.
std::string page_rapport_html(const std::vector<bilan> &bilans, const std::string &gold, const std::string &lexique) {
  contexte_page c;
  c.gold = gold;
  c.lexique = lexique;
  return page_rapport_html(bilans, c);
}

// Builds the whole page in memory before the file is touched, and passes on the message of
// ecrit_page_html(), "" for success.
std::string ecrit_rapport_html(const std::string &chemin, const std::vector<bilan> &bilans, const std::string &gold,
                               const std::string &lexique) {
  return ecrit_page_html(chemin, page_rapport_html(bilans, gold, lexique));
}

// Returns "" when the page was written and otherwise a message to show. An empty name is refused
// before any attempt to write.
std::string ecrit_page_html(const std::string &chemin, const std::string &page) {
  if (chemin.empty()) return "the page's file name is empty";
  echec_ecriture e = ecrit_en_place(chemin, page);
  // The failure object is true when something went wrong, the reverse of a success flag.
  return e ? e.message() : "";
}
