#include "emissions_paresseuses.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "besoins.h"
#include "cat.h"
#include "gardes.h"
#include "lecture.h"
#include "memoire.h"

// The buckets of the emission table (charge_dico), whose walk order the totals follow.
static const unsigned ALVEOLES_DICO = 1000;

struct emissions_paresseuses {
  int nb_cat = 0;
  // The words by id, in the order of their first entry: their bytes one after the other,
  // each followed by a NUL, and where each starts.
  std::string octets;
  std::vector<uint32_t> debuts;
  std::vector<int> codes;  // sdg_ht_code of each word
  // Open addressing over a power-of-two number of slots, at most half full: 0 for a free
  // slot, else id + 1.
  std::vector<uint32_t> cases;
  // The non-zero count cells of word id: categories and counts at [cellules[id],
  // cellules[id + 1]).
  std::vector<uint32_t> cellules;
  std::vector<int> cats;
  std::vector<double> comptes;
  std::vector<double> diviseurs;  // each category's total, 1.0 for a total of 0
  // Each word's row once made (null before), owned here.
  std::unique_ptr<std::atomic<double *>[]> lignes;

  const char *mot(uint32_t id) const { return octets.data() + debuts[id]; }
};

// Slot of a word's code: the code's bits mixed so that every bit of the slot depends on
// every byte of the word.
static size_t case_depart(int code, size_t masque) {
  return static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(code)) * 0x9E3779B97F4A7C15ull) >> 32) &
         masque;
}

// The slot holding mot (of code code), or the free slot where it would go.
static size_t case_mot(const emissions_paresseuses *e, const char *mot, int code) {
  size_t masque = e->cases.size() - 1;
  size_t k = case_depart(code, masque);
  while (e->cases[k] != 0 && (e->codes[e->cases[k] - 1] != code || strcmp(e->mot(e->cases[k] - 1), mot) != 0))
    k = (k + 1) & masque;
  return k;
}

// Doubles the slots when one more word would pass half load.
static void fait_place(emissions_paresseuses *e) {
  size_t nb = e->codes.size();
  if (2 * (nb + 1) <= e->cases.size()) return;
  e->cases.assign(2 * e->cases.size(), 0);
  size_t masque = e->cases.size() - 1;
  for (uint32_t id = 0; id < nb; id++) {
    size_t k = case_depart(e->codes[id], masque);
    while (e->cases[k] != 0) k = (k + 1) & masque;
    e->cases[k] = id + 1;
  }
}

// The cells of every word from the entries (word id, category, count) in file order: each
// cell is the sum of its entries' counts in file order, as ajoute_entree_dico adds them.
static void range_cellules(emissions_paresseuses *e, const std::vector<uint32_t> &mots, const std::vector<int> &cats,
                           const std::vector<int> &cpts) {
  size_t nb_mots = e->codes.size();
  // The entries grouped by word, in file order within a word (a counting sort).
  std::vector<uint32_t> debut(nb_mots + 1, 0);
  for (uint32_t id : mots) debut[id + 1]++;
  for (size_t id = 0; id < nb_mots; id++) debut[id + 1] += debut[id];
  std::vector<uint32_t> ordre(mots.size()), place(debut.begin(), debut.end() - 1);
  for (size_t k = 0; k < mots.size(); k++) ordre[place[mots[k]]++] = static_cast<uint32_t>(k);
  std::vector<double> cellule(static_cast<size_t>(e->nb_cat), 0.0);
  std::vector<char> vue(static_cast<size_t>(e->nb_cat), 0);
  std::vector<int> touchees;
  e->cellules.assign(nb_mots + 1, 0);
  for (size_t id = 0; id < nb_mots; id++) {
    touchees.clear();
    for (uint32_t k = debut[id]; k < debut[id + 1]; k++) {
      int cat = cats[ordre[k]];
      if (!vue[cat]) vue[cat] = 1, touchees.push_back(cat);
      cellule[cat] = cpts[ordre[k]] + cellule[cat];
    }
    for (int cat : touchees) {
      if (cellule[cat] != 0) {
        e->cats.push_back(cat);
        e->comptes.push_back(cellule[cat]);
      }
      cellule[cat] = 0.0;
      vue[cat] = 0;
    }
    e->cellules[id + 1] = static_cast<uint32_t>(e->cats.size());
  }
}

// The totals of the categories, summed as calcule_proba_dico sums them: the emission
// table's words in walk order, buckets 0 to 999 and in each the words from the last one
// inserted (the last first entry) to the first. The cells left out are 0, whose sum
// changes no total (every count is >= 0).
static void calcule_diviseurs(emissions_paresseuses *e) {
  size_t nb_mots = e->codes.size();
  std::vector<uint32_t> debut(ALVEOLES_DICO + 1, 0), ordre(nb_mots);
  for (int code : e->codes) debut[static_cast<unsigned>(code) % ALVEOLES_DICO + 1]++;
  for (unsigned b = 0; b < ALVEOLES_DICO; b++) debut[b + 1] += debut[b];
  for (size_t id = nb_mots; id-- > 0;) ordre[debut[static_cast<unsigned>(e->codes[id]) % ALVEOLES_DICO]++] = static_cast<uint32_t>(id);
  std::vector<double> total(static_cast<size_t>(e->nb_cat), 0.0);
  for (uint32_t id : ordre)
    for (uint32_t k = e->cellules[id]; k < e->cellules[id + 1]; k++) total[e->cats[k]] += e->comptes[k];
  e->diviseurs.resize(total.size());
  for (size_t j = 0; j < total.size(); j++) e->diviseurs[j] = total[j] != 0 ? total[j] : 1.0;
}

emissions_paresseuses *charge_emissions_paresseuses(const char *chemin, sdg_ht *ht_cat, int nb_cat) {
  lecteur_champs lec = {ouvre_fichier_modele(chemin), chemin, 1};
  fichier_garde garde_fichier(lec.fic);
  auto e = std::make_unique<emissions_paresseuses>();
  e->nb_cat = nb_cat;
  e->cases.assign(1024, 0);
  std::vector<uint32_t> mots;
  std::vector<int> cats, cpts;
  entree_vue v;
  while (lit_entree_vue(&lec, &v)) {
    int cat = code_categorie(ht_cat, v.champs[1].c_str());
    if (cat < 0) erreur_entree(&lec, v.lignes[1], "tag is not in the tag set:", v.champs[1].c_str());
    fait_place(e.get());
    const char *mot = v.champs[0].c_str();
    int code = sdg_ht_code(mot);
    size_t k = case_mot(e.get(), mot, code);
    if (e->cases[k] == 0) {
      uint32_t id = static_cast<uint32_t>(e->codes.size());
      e->debuts.push_back(static_cast<uint32_t>(e->octets.size()));
      e->octets.append(v.champs[0]);
      e->octets.push_back('\0');
      e->codes.push_back(code);
      e->cases[k] = id + 1;
      // The emission table's limit, so that the same lexicons are refused.
      verifie_besoin(chemin, TABLE_EMISSIONS, static_cast<long long>(e->codes.size()), nb_cat);
    }
    mots.push_back(e->cases[k] - 1);
    cats.push_back(cat);
    cpts.push_back(v.cpt);
  }
  garde_fichier.ferme();
  range_cellules(e.get(), mots, cats, cpts);
  calcule_diviseurs(e.get());
  e->lignes.reset(new std::atomic<double *>[e->codes.size()]);
  for (size_t id = 0; id < e->codes.size(); id++) e->lignes[id].store(nullptr, std::memory_order_relaxed);
  return e.release();
}

// The id of mot, or -1.
static int64_t cherche(const emissions_paresseuses *e, const char *mot) {
  size_t k = case_mot(e, mot, sdg_ht_code(mot));
  return e->cases[k] == 0 ? -1 : static_cast<int64_t>(e->cases[k]) - 1;
}

// The row of word id, made when no thread has made it yet.
static const double *ligne(const emissions_paresseuses *e, uint32_t id) {
  double *l = e->lignes[id].load(std::memory_order_acquire);
  if (l != nullptr) return l;
  double *faite = static_cast<double *>(alloue_zeros(static_cast<size_t>(e->nb_cat), sizeof(double)));
  for (uint32_t k = e->cellules[id]; k < e->cellules[id + 1]; k++)
    faite[e->cats[k]] = e->comptes[k] / e->diviseurs[e->cats[k]];
  if (e->lignes[id].compare_exchange_strong(l, faite, std::memory_order_acq_rel, std::memory_order_acquire))
    return faite;
  free(faite);  // another thread made it first: its row is the one kept
  return l;
}

static void remplit_paresseuse(const void *donnees, const char *const *mots, int n, const double **lignes) {
  const emissions_paresseuses *e = static_cast<const emissions_paresseuses *>(donnees);
  for (int t = 0; t < n; t++) {
    int64_t id = cherche(e, mots[t]);
    lignes[t] = id < 0 ? nullptr : ligne(e, static_cast<uint32_t>(id));
  }
}

source_emissions source_paresseuse(const emissions_paresseuses *e) { return {remplit_paresseuse, e}; }

size_t nb_mots_paresseux(const emissions_paresseuses *e) { return e->codes.size(); }

bool contient_mot_paresseux(const emissions_paresseuses *e, const char *mot) { return cherche(e, mot) >= 0; }

void libere_emissions_paresseuses(emissions_paresseuses *e) {
  if (e == nullptr) return;
  if (e->lignes != nullptr)
    for (size_t id = 0; id < e->codes.size(); id++) free(e->lignes[id].load(std::memory_order_relaxed));
  delete e;
}
