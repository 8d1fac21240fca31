// Learning an hmm2 model: see entraine_hmm2.h.
#include "entraine_hmm2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

// Names with dense ids in order of first appearance.
struct repertoire {
  std::unordered_map<std::string, uint32_t> index;
  std::vector<std::string> noms;
  uint32_t id(const std::string &nom) {
    auto [it, nouveau] = index.try_emplace(nom, static_cast<uint32_t>(noms.size()));
    if (nouveau) noms.push_back(nom);
    return it->second;
  }
};

template <typename T>
section_modele section_de(const char *nom, const std::vector<T> &v) {
  return {nom, std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T))};
}

void ajoute_table(std::vector<section_modele> &sections, const std::string &prefixe, const table_mots &t) {
  sections.push_back(section_de((prefixe + ".cases").c_str(), t.cases));
  sections.push_back(section_de((prefixe + ".debuts").c_str(), t.debuts));
  sections.push_back({prefixe + ".octets", t.octets});
}

// Rows of (key, tag) -> count in CSR form, rows in key order, tags increasing.
struct comptes_creux {
  std::unordered_map<uint64_t, uint32_t> n;
  void ajoute(uint32_t ligne, uint32_t tag) { n[(static_cast<uint64_t>(ligne) << 32) | tag]++; }
  void en_lignes(size_t lignes, std::vector<uint32_t> &debuts, std::vector<uint32_t> &tags,
                 std::vector<uint32_t> &comptes) const {
    std::vector<std::pair<uint64_t, uint32_t>> v(n.begin(), n.end());
    std::sort(v.begin(), v.end());
    debuts.assign(lignes + 1, 0);
    for (auto &[clef, c] : v) {
      debuts[(clef >> 32) + 1]++;
      tags.push_back(static_cast<uint32_t>(clef & 0xffffffffu));
      comptes.push_back(c);
    }
    for (size_t i = 0; i < lignes; i++) debuts[i + 1] += debuts[i];
  }
};

}  // namespace

std::vector<section_modele> entraine_hmm2(const std::vector<phrase_apprise> &phrases, const parametres_hmm2 &p,
                                          resume_hmm2 &resume) {
  repertoire tags, mots;
  for (const phrase_apprise &ph : phrases)
    for (const jeton_appris &j : ph) tags.id(j.tag);
  const size_t n = tags.noms.size(), s = n + 1;
  const uint32_t cadre = static_cast<uint32_t>(n);

  // Tag n-grams over each framed sentence, word counts, (word, tag) counts.
  std::vector<uint64_t> uni(s, 0), bi(s * s, 0), tri(s * s * s, 0), par_tag(n, 0);
  std::vector<uint32_t> freq_mot;
  comptes_creux mot_tag;
  uint64_t jetons = 0;
  std::vector<uint32_t> suite;
  for (const phrase_apprise &ph : phrases) {
    suite.assign({cadre, cadre});
    for (const jeton_appris &j : ph) {
      uint32_t t = tags.index.at(j.tag), w = mots.id(j.mot);
      suite.push_back(t);
      if (w == freq_mot.size()) freq_mot.push_back(0);
      freq_mot[w]++;
      mot_tag.ajoute(w, t);
      par_tag[t]++;
      jetons++;
    }
    suite.push_back(cadre);
    for (size_t i = 2; i < suite.size(); i++) {
      uint32_t a = suite[i - 2], b = suite[i - 1], c = suite[i];
      uni[c]++;
      bi[b * s + c]++;
      tri[(a * s + b) * s + c]++;
    }
  }
  uint64_t places = 0;
  for (uint64_t u : uni) places += u;
  std::vector<uint64_t> ctx1(s, 0), ctx2(s * s, 0);
  for (size_t b = 0; b < s; b++)
    for (size_t c = 0; c < s; c++) ctx1[b] += bi[b * s + c];
  for (size_t ab = 0; ab < s * s; ab++)
    for (size_t c = 0; c < s; c++) ctx2[ab] += tri[ab * s + c];

  // Deleted interpolation.
  auto rapport = [](uint64_t num, uint64_t den) {
    return den > 1 ? static_cast<double>(num - 1) / static_cast<double>(den - 1) : 0.0;
  };
  uint64_t poids[3] = {0, 0, 0};
  for (size_t a = 0; a < s; a++)
    for (size_t b = 0; b < s; b++)
      for (size_t c = 0; c < s; c++) {
        uint64_t f = tri[(a * s + b) * s + c];
        if (f == 0) continue;
        double c3 = rapport(f, ctx2[a * s + b]), c2 = rapport(bi[b * s + c], ctx1[b]), c1 = rapport(uni[c], places);
        if (c3 >= c2 && c3 >= c1)
          poids[2] += f;
        else if (c2 >= c1)
          poids[1] += f;
        else
          poids[0] += f;
      }
  double total_poids = static_cast<double>(poids[0] + poids[1] + poids[2]);
  double l[3];
  for (int k = 0; k < 3; k++) l[k] = total_poids > 0 ? static_cast<double>(poids[k]) / total_poids : 0.0;
  if (total_poids == 0) l[0] = 1.0;

  std::vector<double> transitions(s * s * s);
  for (size_t a = 0; a < s; a++)
    for (size_t b = 0; b < s; b++)
      for (size_t c = 0; c < s; c++) {
        double p1 = static_cast<double>(uni[c]) / static_cast<double>(places);
        double p2 = ctx1[b] > 0 ? static_cast<double>(bi[b * s + c]) / static_cast<double>(ctx1[b]) : 0.0;
        double p3 = ctx2[a * s + b] > 0
                        ? static_cast<double>(tri[(a * s + b) * s + c]) / static_cast<double>(ctx2[a * s + b])
                        : 0.0;
        transitions[(a * s + b) * s + c] = std::log(l[0] * p1 + l[1] * p2 + l[2] * p3);
      }

  // Emissions.
  std::vector<uint32_t> emis_debuts, emis_tags, emis_comptes;
  mot_tag.en_lignes(mots.noms.size(), emis_debuts, emis_tags, emis_comptes);
  std::vector<double> emis_logp(emis_tags.size());
  for (size_t k = 0; k < emis_tags.size(); k++)
    emis_logp[k] = std::log(static_cast<double>(emis_comptes[k]) / static_cast<double>(par_tag[emis_tags[k]]));

  // Suffixes of the rare words, per class.
  repertoire suffixes;
  comptes_creux suf;
  std::vector<uint64_t> par_classe(NB_CLASSES * n, 0), total_classe(NB_CLASSES, 0);
  std::string clef, tampon;
  for (const phrase_apprise &ph : phrases)
    for (size_t i = 0; i < ph.size(); i++) {
      const jeton_appris &j = ph[i];
      if (freq_mot[mots.index.at(j.mot)] > p.seuil_rares) continue;
      uint32_t t = tags.index.at(j.tag);
      classe_mot c = classe_de(j.mot, i == 0, p);
      par_classe[c * n + t]++;
      total_classe[c]++;
      std::string_view forme = forme_devinette(j.mot, c, p, tampon);
      size_t longueur = std::min<size_t>({p.longueur_suffixe, forme.size(), LONGUEUR_CLEF_MAX});
      for (size_t k = 1; k <= longueur; k++) {
        clef.assign(1, static_cast<char>(c));
        clef.append(forme.substr(forme.size() - k, k));
        suf.ajoute(suffixes.id(clef), t);
      }
    }
  std::vector<uint32_t> suf_debuts, suf_tags, suf_comptes, suf_totaux(suffixes.noms.size(), 0);
  suf.en_lignes(suffixes.noms.size(), suf_debuts, suf_tags, suf_comptes);
  for (size_t i = 0; i < suffixes.noms.size(); i++)
    for (uint32_t k = suf_debuts[i]; k < suf_debuts[i + 1]; k++) suf_totaux[i] += suf_comptes[k];

  std::vector<double> base(NB_CLASSES * n), thetas(NB_CLASSES, 0.0), log_prior(n);
  for (size_t t = 0; t < n; t++)
    log_prior[t] = std::log(static_cast<double>(par_tag[t]) / static_cast<double>(jetons));
  for (size_t c = 0; c < NB_CLASSES; c++) {
    for (size_t t = 0; t < n; t++)
      base[c * n + t] = total_classe[c] > 0
                            ? static_cast<double>(par_classe[c * n + t]) / static_cast<double>(total_classe[c])
                            : static_cast<double>(par_tag[t]) / static_cast<double>(jetons);
    if (n > 1) {
      double somme = 0.0;
      for (size_t t = 0; t < n; t++) somme += base[c * n + t];
      double moyenne = somme / static_cast<double>(n), carres = 0.0;
      for (size_t t = 0; t < n; t++) carres += (base[c * n + t] - moyenne) * (base[c * n + t] - moyenne);
      thetas[c] = std::sqrt(carres / static_cast<double>(n - 1));
    }
  }

  std::vector<section_modele> sections;
  tampon_modele par;
  par.u32(static_cast<uint32_t>(n));
  par.u32(p.seuil_rares);
  par.u32(p.longueur_suffixe);
  par.u32(p.initiale_a_part ? 1 : 0);
  par.u32(p.trait_a_part ? 1 : 0);
  par.u32(p.minuscule_partout ? 1 : 0);
  par.f64(p.faisceau);
  par.f64(p.coupe_inconnus);
  par.f64(p.facteur_theta);
  for (double x : l) par.f64(x);
  par.u32(p.forme_chiffres ? 1 : 0);
  par.f64(p.poids_minuscule);
  par.f64(p.poids_element);
  sections.push_back({"parametres", par.contenu()});
  tampon_modele noms;
  for (const std::string &t : tags.noms) noms.texte(t);
  sections.push_back({"tags", noms.contenu()});
  sections.push_back(section_de("transitions", transitions));
  ajoute_table(sections, "mots", table_mots(mots.noms));
  sections.push_back(section_de("emis.debuts", emis_debuts));
  sections.push_back(section_de("emis.tags", emis_tags));
  sections.push_back(section_de("emis.logp", emis_logp));
  ajoute_table(sections, "suffixes", table_mots(suffixes.noms));
  sections.push_back(section_de("suf.debuts", suf_debuts));
  sections.push_back(section_de("suf.tags", suf_tags));
  sections.push_back(section_de("suf.comptes", suf_comptes));
  sections.push_back(section_de("suf.totaux", suf_totaux));
  sections.push_back(section_de("base_classes", base));
  sections.push_back(section_de("thetas", thetas));
  sections.push_back(section_de("log_prior", log_prior));

  resume.phrases = phrases.size();
  resume.jetons = jetons;
  resume.tags = n;
  resume.mots = mots.noms.size();
  resume.suffixes = suffixes.noms.size();
  for (int k = 0; k < 3; k++) resume.lambdas[k] = l[k];
  return sections;
}

std::string charge_en_memoire(const std::vector<section_modele> &sections, modele_en_memoire &m) {
  std::string octets;
  std::string e = octets_fichier_modele(TYPE_HMM2, sections, octets);
  if (e.empty()) e = lit_fichier_modele(octets, "(in memory)", m.fichier);
  if (e.empty()) e = lit_modele_hmm2(m.fichier, m.modele);
  return e;
}
