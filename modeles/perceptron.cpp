#include "perceptron.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "table_mots.h"

// Keys: the FNV-1a hash of the bytes (hache_mot), mixed with the template number by a finaliser so
// that the low bits (the table slots) are well spread.
static uint64_t melange_final(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

static uint64_t fnv(std::string_view s) { return hache_mot(s); }

static uint64_t cle(int modele, uint64_t h) {
  uint64_t k = melange_final(h ^ (static_cast<uint64_t>(modele + 1) * 0x9e3779b97f4a7c15ull));
  return k == 0 ? 1 : k;
}

static uint64_t cle(int modele, uint64_t h1, uint64_t h2) { return cle(modele, melange_final(h1) + 3 * h2); }

uint64_t cle_mot(std::string_view mot) { return cle(255, fnv(mot)); }

static const size_t LONGUEUR_MOT_MAX = 64;  // longer words are cut for lower-casing
static const size_t LONGUEUR_FORME = 8;

static std::string_view minuscules(std::string_view mot, char *tampon) {
  size_t n = std::min(mot.size(), LONGUEUR_MOT_MAX);
  for (size_t k = 0; k < n; k++) {
    char c = mot[k];
    tampon[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return {tampon, n};
}

static std::string_view forme(std::string_view mot, char *tampon) {
  size_t n = 0;
  char derniere = 0;
  for (char c : mot) {
    char f = (c >= 'A' && c <= 'Z') ? 'X' : (c >= 'a' && c <= 'z') ? 'x' : (c >= '0' && c <= '9') ? 'd' : c;
    if (f == derniere) continue;
    derniere = f;
    tampon[n++] = f;
    if (n == LONGUEUR_FORME) break;
  }
  return {tampon, n};
}

int traits_propres(std::string_view mot, uint64_t *cles) {
  char tmp[LONGUEUR_MOT_MAX], tmp_f[LONGUEUR_FORME];
  int k = 0;
  std::string_view bas = minuscules(mot, tmp);
  cles[k++] = cle(0, 0);
  cles[k++] = cle(1, fnv(mot));
  cles[k++] = cle(2, fnv(bas));
  for (size_t l = 1; l <= 5; l++)
    if (bas.size() > l) cles[k++] = cle(static_cast<int>(2 + l), fnv(bas.substr(bas.size() - l)));
  for (size_t l = 1; l <= 3; l++)
    if (bas.size() > l) cles[k++] = cle(static_cast<int>(7 + l), fnv(bas.substr(0, l)));
  cles[k++] = cle(11, fnv(forme(mot, tmp_f)));
  size_t tiret = bas.rfind('-');
  if (tiret != std::string_view::npos && tiret + 1 < bas.size()) cles[k++] = cle(24, fnv(bas.substr(tiret + 1)));
  bool capitale = !mot.empty() && mot[0] >= 'A' && mot[0] <= 'Z';
  cles[k++] = cle(capitale ? 25 : 26, fnv(bas.size() > 3 ? bas.substr(bas.size() - 3) : bas));
  return k;
}

std::span<const tag_vu> cherche_vu(const lexique_vu *lx, std::string_view mot) {
  if (lx == nullptr) return {};
  const case_table *c = lx->mots.cherche(cle_mot(mot));
  if (c == nullptr) return {};
  return {&lx->entrees[c->debut], c->nombre};
}

static uint32_t total_vu(std::span<const tag_vu> v) {
  uint32_t n = 0;
  for (const tag_vu &t : v) n += t.nombre;
  return n;
}

// The count band: 0 unseen, 1 once, 2 for 2-4, 3 for 5-19, 4 for 20 and more.
static uint64_t bande(uint32_t n) { return n == 0 ? 0 : n == 1 ? 1 : n < 5 ? 2 : n < 20 ? 3 : 4; }

// The share of n in total: 0 all, 1 half or more, 2 a fifth or more, 3 less.
static uint64_t part(uint32_t n, uint32_t total) {
  return n == total ? 0 : 2 * n >= total ? 1 : 5 * n >= total ? 2 : 3;
}

// The hash of a word's set of tags (its ambiguity class); 0 for an unseen word.
static uint64_t classe(std::span<const tag_vu> v) {
  uint64_t h = 0;
  for (const tag_vu &t : v) h = melange_final(h + t.tag + 1);
  return h;
}

static const size_t TAGS_VUS_MAX = 4;  // the most frequent tags of a word that make features

// The keys of the tags of v (at most TAGS_VUS_MAX, the most frequent first, ties to the
// lower tag) under template modele, with (when partage) each's share and the band of the
// whole; returns the keys written.
static int cles_tags_vus(std::span<const tag_vu> v, int modele, bool partage, uint64_t *cles) {
  if (v.empty()) return 0;
  const uint32_t total = total_vu(v);
  tag_vu tri[TAGS_VUS_MAX];
  size_t n = 0;
  for (const tag_vu &t : v) {
    size_t j = n < TAGS_VUS_MAX ? n++ : TAGS_VUS_MAX;
    if (j == TAGS_VUS_MAX && t.nombre <= tri[TAGS_VUS_MAX - 1].nombre) continue;
    if (j == TAGS_VUS_MAX) j--;
    for (; j > 0 && tri[j - 1].nombre < t.nombre; j--) tri[j] = tri[j - 1];
    tri[j] = t;
  }
  int k = 0;
  for (size_t j = 0; j < n; j++) {
    cles[k++] = cle(modele, tri[j].tag);
    if (partage) cles[k++] = cle(modele + 1, tri[j].tag, bande(total) * 4 + part(tri[j].nombre, total));
  }
  return k;
}

// The word with each run of digits written as one '0', at most 16 bytes.
static std::string_view forme_chiffres(std::string_view mot, char *tampon) {
  size_t n = 0;
  for (size_t i = 0; i < mot.size() && n < 16; i++) {
    bool chiffre = mot[i] >= '0' && mot[i] <= '9';
    if (!chiffre)
      tampon[n++] = mot[i];
    else if (i == 0 || !(mot[i - 1] >= '0' && mot[i - 1] <= '9'))
      tampon[n++] = '0';
  }
  return {tampon, n};
}

uint8_t parties_lemme(const lexique_vu *lx, std::string_view mot) {
  if (lx == nullptr) return 0;
  const case_table *c = lx->lemmes.cherche(cle_mot(mot));
  return c == nullptr ? 0 : lx->parts[c->debut];
}

// The ending rules of TRAIT_WORDNET: the word ending in `fin`, with `fin` replaced by
// `par`, is a lemma of part `partie`; double: the byte before `fin` is the one before it
// again (a doubled consonant, dropped too: "debugged" -> "debug").
static const struct regle_lemme {
  const char *fin, *par;
  uint8_t partie;
  bool double_;
} REGLES_LEMMES[] = {
    {"s", "", PARTIE_NOM, false},      {"ses", "s", PARTIE_NOM, false},   {"xes", "x", PARTIE_NOM, false},
    {"zes", "z", PARTIE_NOM, false},   {"ches", "ch", PARTIE_NOM, false}, {"shes", "sh", PARTIE_NOM, false},
    {"men", "man", PARTIE_NOM, false}, {"ies", "y", PARTIE_NOM, false},   {"s", "", PARTIE_VERBE, false},
    {"ies", "y", PARTIE_VERBE, false}, {"es", "e", PARTIE_VERBE, false},  {"es", "", PARTIE_VERBE, false},
    {"ed", "e", PARTIE_VERBE, false},  {"ed", "", PARTIE_VERBE, false},   {"ed", "", PARTIE_VERBE, true},
    {"ied", "y", PARTIE_VERBE, false}, {"ing", "e", PARTIE_VERBE, false}, {"ing", "", PARTIE_VERBE, false},
    {"ing", "", PARTIE_VERBE, true},   {"er", "", PARTIE_ADJECTIF, false}, {"est", "", PARTIE_ADJECTIF, false},
    {"er", "e", PARTIE_ADJECTIF, false}, {"est", "e", PARTIE_ADJECTIF, false}, {"er", "", PARTIE_ADJECTIF, true},
    {"est", "", PARTIE_ADJECTIF, true}, {"ier", "y", PARTIE_ADJECTIF, false}, {"iest", "y", PARTIE_ADJECTIF, false},
    {"ly", "", PARTIE_ADJECTIF, false}, {"ily", "y", PARTIE_ADJECTIF, false}, {"ness", "", PARTIE_ADJECTIF, false},
};

// The keys of TRAIT_WORDNET for the lower-cased word bas; returns their number.
static int cles_wordnet(const lexique_vu *lx, std::string_view bas, uint64_t *cles) {
  int k = 0;
  cles[k++] = cle(44, parties_lemme(lx, bas));
  char tampon[LONGUEUR_MOT_MAX + 8];
  for (size_t x = 0; x < std::size(REGLES_LEMMES); x++) {
    const regle_lemme &g = REGLES_LEMMES[x];
    const size_t lf = strlen(g.fin), lp = strlen(g.par);
    if (bas.size() < lf + 2 || bas.substr(bas.size() - lf) != g.fin) continue;
    size_t reste = bas.size() - lf;
    if (g.double_) {
      if (reste < 3 || bas[reste - 1] != bas[reste - 2]) continue;
      reste--;
    }
    if (reste + lp > sizeof tampon) continue;
    std::memcpy(tampon, bas.data(), reste);
    std::memcpy(tampon + reste, g.par, lp);
    if (parties_lemme(lx, std::string_view(tampon, reste + lp)) & g.partie) cles[k++] = cle(45, x);
  }
  return k;
}

int traits_propres(const reglage_traits &r, const lexique_vu *lx, std::string_view mot, uint64_t *cles) {
  int k = traits_propres(mot, cles);
  if (r.version < 2) return k;
  const uint32_t f = r.familles;
  char tmp[LONGUEUR_MOT_MAX];
  const std::span<const tag_vu> vu = cherche_vu(lx, mot);
  if (f & TRAIT_LEXIQUE) {
    cles[k++] = cle(27, bande(total_vu(vu)));
    k += cles_tags_vus(vu, 28, true, cles + k);
  }
  if ((f & TRAIT_CLASSE) && !vu.empty()) cles[k++] = cle(30, classe(vu));
  std::string_view bas = minuscules(mot, tmp);
  if ((f & TRAIT_MINUSCULE) && bas != mot) {
    const std::span<const tag_vu> vb = cherche_vu(lx, bas);
    cles[k++] = cle(31, bande(total_vu(vb)));
    k += cles_tags_vus(vb, 32, true, cles + k);
  }
  if (f & TRAIT_TIRET) {
    size_t premier = bas.find('-'), dernier = bas.rfind('-');
    if (premier != std::string_view::npos && premier > 0) cles[k++] = cle(34, fnv(bas.substr(0, premier)));
    if (dernier != std::string_view::npos && dernier + 1 < bas.size())
      k += cles_tags_vus(cherche_vu(lx, mot.substr(dernier + 1)), 35, false, cles + k);
  }
  if ((f & TRAIT_CHIFFRES) && std::any_of(mot.begin(), mot.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    char t[16];
    cles[k++] = cle(37, fnv(forme_chiffres(mot, t)));
  }
  if (f & TRAIT_WORDNET) k += cles_wordnet(lx, bas, cles + k);
  return k;
}

info_mot infos_mot(std::string_view mot) {
  char tmp[LONGUEUR_MOT_MAX], tmp_f[LONGUEUR_FORME];
  std::string_view bas = minuscules(mot, tmp);
  return {fnv(bas), fnv(bas.size() > 3 ? bas.substr(bas.size() - 3) : bas), fnv(forme(mot, tmp_f)), 0};
}

info_mot infos_mot(const reglage_traits &r, const lexique_vu *lx, std::string_view mot) {
  info_mot i = infos_mot(mot);
  if (r.familles & (TRAIT_VOISINS | TRAIT_PAIRES | TRAIT_PAIRE_AVANT)) i.classe = classe(cherche_vu(lx, mot));
  return i;
}

// The padding words out of the sentence: two before, two after.
static info_mot bourrage(std::string_view nom) {
  uint64_t h = fnv(nom);
  return {h, h, h, h};
}
static const info_mot AVANT[2] = {bourrage("\x01<1"), bourrage("\x01<2")};
static const info_mot APRES[2] = {bourrage("\x01>1"), bourrage("\x01>2")};

int traits_contexte(const info_mot *infos, int n, int i, uint64_t *cles) {
  info_mot v[4];  // -1, +1, -2, +2
  const int decalages[4] = {-1, 1, -2, 2};
  for (int x = 0; x < 4; x++) {
    int j = i + decalages[x];
    v[x] = j < 0 ? AVANT[-decalages[x] - 1] : j >= n ? APRES[decalages[x] - 1] : infos[j];
  }
  const info_mot &m = infos[i];
  int k = 0;
  for (int x = 0; x < 4; x++) cles[k++] = cle(12 + x, v[x].bas);
  cles[k++] = cle(16, v[0].suf3);
  cles[k++] = cle(17, v[1].suf3);
  cles[k++] = cle(18, v[0].bas, m.bas);
  cles[k++] = cle(19, m.bas, v[1].bas);
  cles[k++] = cle(i == 0 ? 20 : 21, m.forme);
  cles[k++] = cle(22, v[0].forme);
  cles[k++] = cle(23, v[1].forme);
  return k;
}

int traits_contexte(const reglage_traits &r, const info_mot *infos, int n, int i, uint64_t *cles) {
  int k = traits_contexte(infos, n, i, cles);
  if (r.familles & TRAIT_VOISINS) {
    cles[k++] = cle(38, i == 0 ? AVANT[0].classe : infos[i - 1].classe);
    cles[k++] = cle(39, i + 1 >= n ? APRES[0].classe : infos[i + 1].classe);
  }
  if (r.familles & TRAIT_PAIRES) cles[k++] = cle(40, infos[i].bas, i + 1 >= n ? APRES[0].classe : infos[i + 1].classe);
  if (r.familles & TRAIT_PAIRE_AVANT) cles[k++] = cle(41, infos[i].bas, i == 0 ? AVANT[0].classe : infos[i - 1].classe);
  return k;
}

int traits_jeton(const std::string_view *mots, int n, int i, uint64_t *cles, int *nb_propres) {
  *nb_propres = traits_propres(mots[i], cles);
  info_mot infos[5];
  int de = std::max(0, i - 2), a = std::min(n, i + 3);
  for (int j = de; j < a; j++) infos[j - de] = infos_mot(mots[j]);
  return *nb_propres + traits_contexte(infos, a - de, i - de, cles + *nb_propres);
}

table_plages table_plages::construit(const std::vector<uint64_t> &cles, const std::vector<case_table> &plages) {
  size_t c = 16;
  while (c < 2 * cles.size()) c *= 2;
  table_plages t;
  t.cases.assign(c, case_table{0, 0, 0});
  for (size_t k = 0; k < cles.size(); k++) {
    size_t s = cles[k] & (c - 1);
    while (t.cases[s].cle != 0) s = (s + 1) & (c - 1);
    t.cases[s] = {cles[k], plages[k].debut, plages[k].nombre};
  }
  return t;
}

table_plages table_plages::construit(const std::vector<uint64_t> &cles, const std::vector<uint32_t> &debuts) {
  std::vector<case_table> plages(cles.size());
  for (size_t k = 0; k < cles.size(); k++) plages[k] = {0, debuts[k], debuts[k + 1] - debuts[k]};
  return construit(cles, plages);
}

// ---- file sections ----

template <typename A>
static void ecrit_tableau(tampon_modele &b, const A &v) {
  b.u64(v.size());
  b.octets(v.data(), v.size() * sizeof(*v.data()));
}

std::vector<section_modele> sections_perceptron(const modele_perceptron &m) {
  std::vector<section_modele> s;
  tampon_modele tags;
  tags.u32(static_cast<uint32_t>(m.tags.size()));
  for (const std::string &t : m.tags) tags.texte(t);
  tags.texte(m.tag_cadre);
  tags.texte(m.debut);
  tags.texte(m.fin);
  s.push_back({"tags", std::move(tags.contenu())});
  auto section = [&](const char *nom, const auto &v) {
    tampon_modele b;
    ecrit_tableau(b, v);
    s.push_back({nom, std::move(b.contenu())});
  };
  section("traits", m.traits.cases);
  section("poids", m.poids);
  section("denses", m.denses);
  section("transitions", m.transitions);
  section("mots", m.mots.cases);
  section("tags_mots", m.tags_mots);
  section("libres", m.libres);
  // Version 1 writes the sections it always wrote, nothing more.
  if (m.reglage.version >= 2) {
    tampon_modele r;
    r.u32(m.reglage.version);
    r.u32(m.reglage.familles);
    s.push_back({"reglage_traits", std::move(r.contenu())});
    section("lexique", m.lexique.mots.cases);
    section("lexique_entrees", m.lexique.entrees);
    if (m.reglage.familles & TRAIT_WORDNET) {
      section("lemmes", m.lexique.lemmes.cases);
      section("lemmes_parties", m.lexique.parts);
    }
  }
  return s;
}

template <typename V>
static bool lit_tableau(lecteur_section &l, std::vector<V> &v) {
  uint64_t n = l.u64();
  if (!l.ok() || n > l.reste() / sizeof(V)) return false;
  std::string_view o = l.octets(n * sizeof(V));
  v.resize(n);
  if (n != 0) std::memcpy(v.data(), o.data(), n * sizeof(V));
  return l.ok();
}

// The same into a view of the section's bytes, used in place (copied only if they are not
// aligned for V, which the file's layout rules out).
template <typename V>
static bool lit_tableau(lecteur_section &l, tableau<V> &v) {
  uint64_t n = l.u64();
  if (!l.ok() || n > l.reste() / sizeof(V)) return false;
  std::string_view o = l.octets(n * sizeof(V));
  if (!l.ok()) return false;
  if (reinterpret_cast<uintptr_t>(o.data()) % alignof(V) == 0) {
    v.vue(reinterpret_cast<const V *>(o.data()), n);
  } else {
    std::vector<V> copie(n);
    if (n != 0) std::memcpy(copie.data(), o.data(), n * sizeof(V));
    v = copie;
  }
  return true;
}

// A table is sound when its slot count is a power of two with an empty slot, every
// range is within n entries and not empty (or, with the count NOMBRE_DENSE, names one of
// lignes rows), and every key sits where a search finds it (a damaged table would loop
// or mislead). The searches' steps are bounded by 32 per slot, far above what the
// tables entraine writes take (half their slots empty), so that a hostile file's
// clusters cannot make the check quadratic.
static bool table_saine(const table_plages &t, size_t n, size_t lignes = 0) {
  const size_t c = t.cases.size();
  if (c == 0 || (c & (c - 1)) != 0) return false;
  size_t vides = 0, pas = 0;
  for (size_t s = 0; s < c; s++) {
    const case_table &x = t.cases[s];
    if (x.cle == 0) {
      vides++;
      continue;
    }
    bool dense = x.nombre == NOMBRE_DENSE;
    if (dense ? x.debut >= lignes : x.nombre == 0 || x.debut > n || x.nombre > n - x.debut) return false;
    pas += (s - x.cle) & (c - 1);
    if (pas > 32 * c || t.cherche(x.cle) != &x) return false;
  }
  return vides > 0;
}

// Every range's tags are below T and increasing (dense rows aside).
template <typename F>
static bool plages_saines(const table_plages &t, F tag, uint32_t T) {
  for (const case_table &x : t.cases)
    for (uint32_t e = x.debut; x.cle != 0 && x.nombre != NOMBRE_DENSE && e < x.debut + x.nombre; e++)
      if (tag(e) >= T || (e > x.debut && tag(e) <= tag(e - 1))) return false;
  return true;
}

std::string lit_perceptron(const fichier_modele &f, modele_perceptron &m) {
  auto section = [&](const char *nom, lecteur_section &l) {
    const fichier_modele::section *s = f.trouve(nom);
    if (s == nullptr) return false;
    l = lecteur_section(s->octets);
    return true;
  };
  lecteur_section l{std::string_view{}};
  const std::string pref = f.chemin + ": ";
  if (!section("tags", l)) return pref + "missing section tags";
  uint32_t T = l.u32();
  if (!l.ok() || T == 0 || T > 65535 || T > l.reste() / 4) return pref + "malformed section tags";
  m.tags.clear();
  for (uint32_t t = 0; t < T; t++) m.tags.emplace_back(l.texte());
  m.tag_cadre = l.texte();
  m.debut = l.texte();
  m.fin = l.texte();
  if (!l.fini() || m.fin.empty()) return pref + "malformed section tags";
  std::vector<std::string_view> noms(m.tags.begin(), m.tags.end());
  for (std::string_view t : noms)
    if (t.empty() || t.find('\0') != std::string_view::npos) return pref + "malformed section tags";
  if (m.tag_cadre.empty() || m.tag_cadre.find('\0') != std::string::npos || m.debut.find('\0') != std::string::npos ||
      m.fin.find('\0') != std::string::npos)
    return pref + "malformed section tags";
  noms.push_back(m.tag_cadre);
  std::sort(noms.begin(), noms.end());
  if (std::adjacent_find(noms.begin(), noms.end()) != noms.end()) return pref + "a tag named twice";

  struct {
    const char *nom;
    std::function<bool(lecteur_section &)> lit;
  } sections[] = {
      {"traits", [&](lecteur_section &x) { return lit_tableau(x, m.traits.cases); }},
      {"poids", [&](lecteur_section &x) { return lit_tableau(x, m.poids); }},
      {"denses", [&](lecteur_section &x) { return lit_tableau(x, m.denses); }},
      {"transitions", [&](lecteur_section &x) { return lit_tableau(x, m.transitions); }},
      {"mots", [&](lecteur_section &x) { return lit_tableau(x, m.mots.cases); }},
      {"tags_mots", [&](lecteur_section &x) { return lit_tableau(x, m.tags_mots); }},
      {"libres", [&](lecteur_section &x) { return lit_tableau(x, m.libres); }},
  };
  for (auto &s : sections) {
    // A file written before dense rows existed holds none: it reads as it was written.
    if (std::string_view(s.nom) == "denses" && f.trouve(s.nom) == nullptr) {
      m.denses.clear();
      continue;
    }
    if (!section(s.nom, l) || !s.lit(l) || !l.fini()) return pref + "missing or malformed section " + s.nom;
  }

  // The checks read the tables through a constant view, which leaves them in place.
  const modele_perceptron &lu = m;
  if (m.denses.size() % T != 0 || !table_saine(m.traits, m.poids.size(), m.denses.size() / T) ||
      !plages_saines(m.traits, [&](uint32_t e) { return lu.poids[e].tag; }, T))
    return pref + "malformed feature weights";
  if (m.transitions.size() != static_cast<size_t>(T + 1) * (T + 1)) return pref + "malformed transitions";
  if (!table_saine(m.mots, m.tags_mots.size()) || !plages_saines(m.mots, [&](uint32_t e) { return lu.tags_mots[e]; }, T))
    return pref + "malformed word dictionary";
  m.reglage = reglage_traits{};
  m.lexique = lexique_vu{};
  if (section("reglage_traits", l)) {
    m.reglage.version = l.u32();
    m.reglage.familles = l.u32();
    if (!l.fini() || m.reglage.version < 2) return pref + "malformed section reglage_traits";
    if (m.reglage.version > VERSION_TRAITS)
      return pref + "feature set version " + std::to_string(m.reglage.version) + ", newer than this program's " +
             std::to_string(VERSION_TRAITS);
    if (m.reglage.familles >= 2 * TRAIT_WORDNET) return pref + "unknown feature families";
    if (!section("lexique", l) || !lit_tableau(l, m.lexique.mots.cases) || !l.fini() ||
        !section("lexique_entrees", l) || !lit_tableau(l, m.lexique.entrees) || !l.fini() ||
        !table_saine(m.lexique.mots, m.lexique.entrees.size()) ||
        !plages_saines(m.lexique.mots, [&](uint32_t e) { return lu.lexique.entrees[e].tag; }, T))
      return pref + "missing or malformed lexicon";
    for (const tag_vu &v : lu.lexique.entrees)
      if (v.nombre == 0 || v.zero != 0) return pref + "missing or malformed lexicon";
    if ((m.reglage.familles & TRAIT_WORDNET) &&
        (!section("lemmes", l) || !lit_tableau(l, m.lexique.lemmes.cases) || !l.fini() ||
         !section("lemmes_parties", l) || !lit_tableau(l, m.lexique.parts) || !l.fini() ||
         !table_saine(m.lexique.lemmes, m.lexique.parts.size())))
      return pref + "missing or malformed dictionary of lemmas";
  }
  if (m.libres.empty()) return pref + "malformed free tags";
  for (size_t k = 0; k < m.libres.size(); k++)
    if (m.libres[k] >= T || (k > 0 && m.libres[k] <= m.libres[k - 1])) return pref + "malformed free tags";
  return "";
}

// ---- decoding ----

double viterbi_candidats(int n, int T, const double *e, const double *tr,
                         const std::vector<std::span<const uint16_t>> &candidats, int *sortie) {
  std::vector<double> delta;
  std::vector<int64_t> retour;
  return viterbi_candidats(n, T, e, tr, candidats, sortie, delta, retour);
}

// One step of Viterbi: the cells of di and ri that pour_cellules(f) hands to f, from the
// previous tags cp (their scores in dp).
template <typename P>
static void pas_viterbi(std::span<const uint16_t> cp, int T, const double *dp, const double *tr, size_t L,
                        const double *ei, double *__restrict di, int64_t *__restrict ri, const P &pour_cellules) {
  static_cast<void>(T);
  const size_t s0 = cp[0];
  pour_cellules([&](int t) {
    di[t] = dp[s0] + tr[s0 * L + t];
    ri[t] = static_cast<int64_t>(s0);
  });
  for (size_t k = 1; k < cp.size(); k++) {
    const size_t s = cp[k];
    const double ds = dp[s], *ts = tr + s * L;
    pour_cellules([&](int t) {  // without branches: the outcomes are hard to predict
      double v = ds + ts[t];
      bool plus = v > di[t];
      di[t] = plus ? v : di[t];
      ri[t] = plus ? static_cast<int64_t>(s) : ri[t];
    });
  }
  pour_cellules([&](int t) { di[t] = di[t] + ei[t]; });
}

// pas_viterbi over every tag 0 .. T-1, two cells at a time: the compiler turns the scalar
// loop's selection into a branch, mispredicted half the time. Each cell gets the same
// additions and comparisons as there, in the same order.
typedef double deux_reels __attribute__((vector_size(16)));
typedef int64_t deux_entiers __attribute__((vector_size(16)));

static void pas_viterbi_tous(std::span<const uint16_t> cp, int T, const double *dp, const double *tr, size_t L,
                             const double *ei, double *__restrict di, int64_t *__restrict ri) {
  const int paires = T & ~1;
  for (size_t k = 0; k < cp.size(); k++) {
    const size_t s = cp[k];
    const double ds = dp[s], *ts = tr + s * L;
    const deux_reels dv = {ds, ds};
    const deux_entiers sv = {static_cast<int64_t>(s), static_cast<int64_t>(s)};
    int t = 0;
    for (; t < paires; t += 2) {
      deux_reels x, d;
      deux_entiers r;
      std::memcpy(&x, ts + t, sizeof x);
      const deux_reels v = dv + x;
      if (k == 0) {
        d = v;
        r = sv;
      } else {
        std::memcpy(&d, di + t, sizeof d);
        std::memcpy(&r, ri + t, sizeof r);
        const deux_entiers plus = v > d;
        d = plus ? v : d;
        r = plus ? sv : r;
      }
      std::memcpy(di + t, &d, sizeof d);
      std::memcpy(ri + t, &r, sizeof r);
    }
    for (; t < T; t++) {
      double v = ds + ts[t];
      bool plus = k == 0 || v > di[t];
      di[t] = plus ? v : di[t];
      ri[t] = plus ? static_cast<int64_t>(s) : ri[t];
    }
  }
  for (int t = 0; t < T; t++) di[t] = di[t] + ei[t];
}

// pas_viterbi over the cells of ci, the previous tags taken by decreasing score (ties by
// increasing tag; ordre: scratch) and, for tag t, no further once a previous score plus max_colonnes[t]
// (the largest transition into t) falls below the best value found: no later previous tag
// can then reach it, rounding being monotonic. Each cell gets the value and the previous
// tag that pas_viterbi gives it (the greatest sum, the lowest tag among equal ones).
// Every score of dp over cp and every transition must be finite (checked by the caller).
static void pas_viterbi_borne(std::span<const uint16_t> cp, std::span<const uint16_t> ci, const double *dp,
                              const double *tr, size_t L, const double *max_colonnes, const double *ei,
                              double *__restrict di, int64_t *__restrict ri, std::vector<uint16_t> &ordre) {
  ordre.assign(cp.begin(), cp.end());
  std::sort(ordre.begin(), ordre.end(), [dp](uint16_t a, uint16_t b) { return dp[a] > dp[b] || (dp[a] == dp[b] && a < b); });
  const size_t nb = ordre.size();
  for (uint16_t t : ci) {
    size_t s_meilleur = ordre[0];
    double meilleur = dp[s_meilleur] + tr[s_meilleur * L + t];
    const double borne = max_colonnes[t];
    for (size_t k = 1; k < nb; k++) {
      const size_t s = ordre[k];
      if (dp[s] + borne < meilleur) break;
      const double v = dp[s] + tr[s * L + t];
      if (v > meilleur || (v == meilleur && s < s_meilleur)) {
        meilleur = v;
        s_meilleur = s;
      }
    }
    di[t] = meilleur + ei[t];
    ri[t] = static_cast<int64_t>(s_meilleur);
  }
}

std::vector<double> max_colonnes_transitions(int T, const double *tr) {
  const size_t L = T + 1;
  std::vector<double> m(static_cast<size_t>(T));
  for (int t = 0; t < T; t++)
    for (int s = 0; s < T; s++) {
      const double x = tr[s * L + t];
      if (!std::isfinite(x)) return {};
      m[t] = s == 0 || x > m[t] ? x : m[t];
    }
  return m;
}

double viterbi_candidats(int n, int T, const double *e, const double *tr,
                         const std::vector<std::span<const uint16_t>> &candidats, int *sortie,
                         std::vector<double> &delta, std::vector<int64_t> &retour) {
  std::vector<uint16_t> ordre;
  return viterbi_candidats(n, T, e, tr, candidats, sortie, delta, retour, nullptr, ordre);
}

// Whether the scores of dp over cp are all finite.
static bool finis(std::span<const uint16_t> cp, const double *dp) {
  for (uint16_t s : cp)
    if (!std::isfinite(dp[s])) return false;
  return true;
}

double viterbi_candidats(int n, int T, const double *e, const double *tr,
                         const std::vector<std::span<const uint16_t>> &candidats, int *sortie,
                         std::vector<double> &delta, std::vector<int64_t> &retour, const double *max_colonnes,
                         std::vector<uint16_t> &ordre) {
  // delta and retour: n rows of T, only the candidates' cells are used.
  if (delta.size() < static_cast<size_t>(n) * T) delta.resize(static_cast<size_t>(n) * T);
  if (retour.size() < static_cast<size_t>(n) * T) retour.resize(static_cast<size_t>(n) * T);
  const size_t L = T + 1;
  for (uint16_t t : candidats[0]) delta[t] = tr[T * L + t] + e[t];
  for (int i = 1; i < n; i++) {
    const double *dp = &delta[static_cast<size_t>(i - 1) * T];
    double *di = &delta[static_cast<size_t>(i) * T];
    int64_t *ri = &retour[static_cast<size_t>(i) * T];
    const double *ei = e + static_cast<size_t>(i) * T;
    // Previous tags in the outer loop: each reads a row of tr. The first previous tag
    // sets every cell; a later one takes a cell only with a greater value. When the
    // candidates are most of the tags, every cell is computed, in order, so that the loops
    // run on vectors: the other cells are never read.
    const std::span<const uint16_t> ci = candidats[i], cp = candidats[i - 1];
    if (max_colonnes != nullptr && cp.size() >= BORNE_CANDIDATS && ci.size() >= BORNE_CANDIDATS && finis(cp, dp))
      pas_viterbi_borne(cp, ci, dp, tr, L, max_colonnes, ei, di, ri, ordre);
    else if (ci.size() * 4 >= static_cast<size_t>(T) * 3)
      pas_viterbi_tous(cp, T, dp, tr, L, ei, di, ri);
    else
      pas_viterbi(cp, T, dp, tr, L, ei, di, ri, [ci](auto &&f) {
        for (uint16_t t : ci) f(t);
      });
  }
  const double *dn = &delta[static_cast<size_t>(n - 1) * T];
  double meilleur = 0;
  int arg = -1;
  for (uint16_t t : candidats[n - 1]) {
    double v = dn[t] + tr[t * L + T];
    if (arg < 0 || v > meilleur) {
      meilleur = v;
      arg = t;
    }
  }
  sortie[n - 1] = arg;
  for (int i = n - 1; i > 0; i--) sortie[i - 1] = retour[static_cast<size_t>(i) * T + sortie[i]];
  return meilleur;
}

// Adds the weights of the features of keys cles[0 .. k) to the row.
static void ajoute_traits(const modele_perceptron &m, const uint64_t *cles, int k, double *ligne) {
  for (int j = 0; j < k; j++) {
    const case_table *c = m.traits.cherche(cles[j]);
    if (c == nullptr) continue;
    if (c->nombre == NOMBRE_DENSE) {
      const float *d = &m.denses[static_cast<size_t>(c->debut) * m.nb_tags()];
      for (int t = 0; t < m.nb_tags(); t++) ligne[t] += d[t];
    } else {
      for (const poids_tag *p = &m.poids[c->debut], *fin = p + c->nombre; p < fin; p++) ligne[p->tag] += p->poids;
    }
  }
}

static void sommes_propres(const modele_perceptron &m, std::string_view mot, double *ligne) {
  uint64_t cles[NB_TRAITS_PROPRES_MAX];
  std::fill(ligne, ligne + m.nb_tags(), 0.0);
  ajoute_traits(m, cles, traits_propres(m.reglage, &m.lexique, mot, cles), ligne);
}

static void ajoute_contexte(const modele_perceptron &m, const info_mot *infos, int n, int i, double *ligne) {
  uint64_t cles[NB_TRAITS_MAX];
  ajoute_traits(m, cles, traits_contexte(m.reglage, infos, n, i, cles), ligne);
}

void scores_perceptron(const modele_perceptron &m, const std::string_view *mots, int n, double *e) {
  const int T = m.nb_tags();
  std::vector<info_mot> infos(n);
  for (int i = 0; i < n; i++) infos[i] = infos_mot(m.reglage, &m.lexique, mots[i]);
  for (int i = 0; i < n; i++) {
    double *ei = e + static_cast<size_t>(i) * T;
    sommes_propres(m, mots[i], ei);
    ajoute_contexte(m, infos.data(), n, i, ei);
  }
}

static std::span<const uint16_t> candidats_mot(const modele_perceptron &m, std::string_view mot) {
  const case_table *c = m.mots.cherche(cle_mot(mot));
  if (c == nullptr) return m.libres;
  return {&m.tags_mots[c->debut], c->nombre};
}

// The entry of tag t among the n >= 1 entries p (tags increasing), or null: halving
// without branches, the comparisons' outcomes being hard to predict.
static const poids_tag *cherche_poids(const poids_tag *p, uint32_t n, uint32_t t) {
  while (n > 1) {
    const uint32_t moitie = n / 2;
    p = p[moitie].tag <= t ? p + moitie : p;
    n -= moitie;
  }
  return p->tag == t ? p : nullptr;
}

// Whether k candidates of T tags are enough for a token's row to be filled and summed
// whole (its other cells are then never read, but cost less than picking the candidates).
static bool beaucoup(size_t k, int T) { return k * 4 >= static_cast<size_t>(T) * 3; }

// The entry of mot among the words retained, made when there is room; -1 when none.
static int64_t retenu(const modele_perceptron &m, espace_perceptron &w, std::string_view mot) {
  const uint64_t h = cle_mot(mot);
  const size_t masque = w.cases.size() - 1;
  size_t s = h & masque;
  for (; w.cases[s] != 0; s = (s + 1) & masque) {
    uint32_t x = w.cases[s] - 1;
    if (w.haches[x] == h && std::string_view(w.octets).substr(w.debuts[x], w.debuts[x + 1] - w.debuts[x]) == mot)
      return x;
  }
  const uint32_t x = static_cast<uint32_t>(w.haches.size());
  if (x == MOTS_RETENUS) return -1;
  const int T = m.nb_tags();
  w.cases[s] = x + 1;
  w.haches.push_back(h);
  w.octets.append(mot);
  w.debuts.push_back(static_cast<uint32_t>(w.octets.size()));
  w.ligne.resize(T);
  sommes_propres(m, mot, w.ligne.data());
  const std::span<const uint16_t> c = candidats_mot(m, mot);
  w.debuts_sommes.push_back(w.sommes.size());
  // A word of many candidates keeps the sums of every tag, so that its row is filled and
  // summed whole, on vectors.
  if (beaucoup(c.size(), T))
    w.sommes.insert(w.sommes.end(), w.ligne.begin(), w.ligne.end());
  else
    for (uint16_t t : c) w.sommes.push_back(w.ligne[t]);
  w.candidats_mots.push_back(c);
  w.infos_mots.push_back(infos_mot(m.reglage, &m.lexique, mot));
  return x;
}

const int *decode_perceptron(const modele_perceptron &m, espace_perceptron &w, const std::string_view *mots, int n) {
  const int T = m.nb_tags();
  if (w.numero != m.numero.valeur()) {
    w.tr.assign(m.transitions.begin(), m.transitions.end());
    w.max_colonnes = max_colonnes_transitions(T, w.tr.data());
    w.cases.assign(2 * MOTS_RETENUS, 0);
    w.haches.clear();
    w.octets.clear();
    w.debuts.assign(1, 0);
    w.sommes.clear();
    w.debuts_sommes.clear();
    w.candidats_mots.clear();
    w.infos_mots.clear();
    w.numero = m.numero.valeur();
  }
  if (n == 0) return nullptr;
  if (w.e.size() < static_cast<size_t>(n) * T) w.e.resize(static_cast<size_t>(n) * T);
  if (w.sortie.size() < static_cast<size_t>(n)) w.sortie.resize(n);
  w.candidats.resize(n);
  w.infos.resize(n);
  // The words retained, their sums fetched ahead, their infos kept.
  if (w.retenus.size() < static_cast<size_t>(n)) w.retenus.resize(n);
  for (int i = 0; i < n; i++) {
    const int64_t x = retenu(m, w, mots[i]);
    w.retenus[i] = x;
    if (x >= 0) __builtin_prefetch(w.sommes.data() + w.debuts_sommes[x]);
    w.infos[i] = x >= 0 ? w.infos_mots[x] : infos_mot(m.reglage, &m.lexique, mots[i]);
  }
  // The context keys, their slots fetched ahead of the sums.
  if (w.cles.size() < static_cast<size_t>(n) * NB_TRAITS_CONTEXTE) w.cles.resize(static_cast<size_t>(n) * NB_TRAITS_CONTEXTE);
  if (w.nb_cles.size() < static_cast<size_t>(n)) w.nb_cles.resize(n);
  const size_t masque = m.traits.cases.size() - 1;
  for (int i = 0; i < n; i++) {
    uint64_t *c = &w.cles[static_cast<size_t>(i) * NB_TRAITS_CONTEXTE];
    w.nb_cles[i] = traits_contexte(m.reglage, w.infos.data(), n, i, c);
    for (int j = 0; j < w.nb_cles[i]; j++) __builtin_prefetch(&m.traits.cases[c[j] & masque]);
  }
  // Then the keys' slots, the weights fetched ahead of the sums.
  if (w.plages.size() < w.cles.size()) w.plages.resize(w.cles.size());
  for (int i = 0; i < n; i++)
    for (int j = 0; j < w.nb_cles[i]; j++) {
      size_t x = static_cast<size_t>(i) * NB_TRAITS_CONTEXTE + j;
      const case_table *c = m.traits.cherche(w.cles[x]);
      w.plages[x] = c;
      if (c != nullptr) __builtin_prefetch(c->nombre == NOMBRE_DENSE ? static_cast<const void *>(&m.denses[static_cast<size_t>(c->debut) * T]) : &m.poids[c->debut]);
    }
  for (int i = 0; i < n; i++) {
    // Only the candidates' cells are filled: Viterbi reads no other.
    double *ei = &w.e[static_cast<size_t>(i) * T];
    const int64_t x = w.retenus[i];
    if (x >= 0) {
      w.candidats[i] = w.candidats_mots[x];
      const double *r = &w.sommes[w.debuts_sommes[x]];
      if (beaucoup(w.candidats[i].size(), T))
        std::copy(r, r + T, ei);
      else
        for (uint16_t t : w.candidats[i]) ei[t] = *r++;
    } else {
      sommes_propres(m, mots[i], ei);  // every tag's
      w.candidats[i] = candidats_mot(m, mots[i]);
    }
    const bool ligne_entiere = x < 0 || beaucoup(w.candidats[i].size(), T);
    for (int j = 0; j < w.nb_cles[i]; j++) {
      const case_table *c = w.plages[static_cast<size_t>(i) * NB_TRAITS_CONTEXTE + j];
      if (c == nullptr) continue;
      if (c->nombre == NOMBRE_DENSE) {
        const float *d = &m.denses[static_cast<size_t>(c->debut) * T];
        if (ligne_entiere)
          for (int t = 0; t < T; t++) ei[t] += d[t];
        else
          for (uint16_t t : w.candidats[i]) ei[t] += d[t];
      } else if (static_cast<size_t>(c->nombre) < 8 * w.candidats[i].size()) {
        for (const poids_tag *p = &m.poids[c->debut], *fin = p + c->nombre; p < fin; p++) ei[p->tag] += p->poids;
      } else {
        // A long list and few candidates: each candidate's weight found by halving.
        for (uint16_t t : w.candidats[i]) {
          const poids_tag *p = cherche_poids(&m.poids[c->debut], c->nombre, t);
          if (p != nullptr) ei[t] += p->poids;
        }
      }
    }
  }
  viterbi_candidats(n, T, w.e.data(), w.tr.data(), w.candidats, w.sortie.data(), w.delta, w.retour,
                    w.max_colonnes.empty() ? nullptr : w.max_colonnes.data(), w.ordre);
  return w.sortie.data();
}
