#include "dico.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "besoins.h"
#include "cat.h"
#include "gardes.h"
#include "lecture.h"
#include "memoire.h"

void ajoute_entree_dico(sdg_ht *ht_dico, char *mot, int cat, int cpt, int nb_cat) {
  double *val = static_cast<double *>(sdg_ht_recherche(ht_dico, mot));
  if (val == nullptr) {
    val = static_cast<double *>(alloue_zeros(nb_cat, sizeof(double)));
    sdg_ht_insere(ht_dico, mot, val);
  }
  val[cat] = cpt + val[cat];
}

// The words of a table being loaded, found in constant time: the table's own lookup
// walks a chain of its 1000 buckets, which grow with the lexicon and would make loading
// quadratic in its size. Open addressing, doubled at half load; the keys and rows are
// the table's.
typedef struct {
  const char **clefs;  // null for a free slot
  double **lignes;
  size_t masque;       // slots - 1, slots a power of two
  size_t nb;
} mots_charges;

// Slot of a word's code: the code's bits mixed (the high half of a product by an odd
// constant) so that every bit of the slot depends on every byte of the word.
static size_t case_depart(const mots_charges *mc, int code) {
  return static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(code)) * 0x9E3779B97F4A7C15ull) >> 32) &
         mc->masque;
}

static void cree_mots_charges(mots_charges *mc, size_t cases) {
  mc->clefs = static_cast<const char **>(alloue_zeros(cases, sizeof(char *)));
  mc->lignes = static_cast<double **>(alloue(cases, sizeof(double *)));
  mc->masque = cases - 1;
  mc->nb = 0;
}

static void libere_mots_charges(mots_charges *mc) {
  free(mc->clefs);
  free(mc->lignes);
}

// The slot holding mot, or the free slot where it would go.
static size_t case_mot(const mots_charges *mc, const char *mot) {
  size_t k = case_depart(mc, sdg_ht_code(mot));
  while (mc->clefs[k] != nullptr && strcmp(mc->clefs[k], mot) != 0) k = (k + 1) & mc->masque;
  return k;
}

// Doubles the slots when one more word would pass half load, so that the free slot a
// lookup finds is where a new word goes.
static void fait_place(mots_charges *mc) {
  if (2 * (mc->nb + 1) <= mc->masque + 1) return;
  mots_charges plus;
  cree_mots_charges(&plus, 2 * (mc->masque + 1));
  for (size_t k = 0; k <= mc->masque; k++)
    if (mc->clefs[k] != nullptr) {
      size_t j = case_mot(&plus, mc->clefs[k]);
      plus.clefs[j] = mc->clefs[k];
      plus.lignes[j] = mc->lignes[k];
      plus.nb++;
    }
  libere_mots_charges(mc);
  *mc = plus;
}

sdg_ht *charge_dico(const char *nom_fichier_dico, sdg_ht *ht_cat, int nb_cat) {
  lecteur_champs lec = {ouvre_fichier_modele(nom_fichier_dico), nom_fichier_dico, 1};
  fichier_garde garde_fichier(lec.fic);
  table_garde garde_table(sdg_ht_cree(1000));
  sdg_ht *ht_dico = garde_table.table;
  struct mots_garde {
    mots_charges mc;
    mots_garde() { cree_mots_charges(&mc, 1024); }
    ~mots_garde() { libere_mots_charges(&mc); }
  } garde_mots;
  mots_charges &mc = garde_mots.mc;
  entree_vue e;
  while (lit_entree_vue(&lec, &e)) {
    int cat = code_categorie(ht_cat, e.champs[1].c_str());
    if (cat < 0) erreur_entree(&lec, e.lignes[1], "tag is not in the tag set:", e.champs[1].c_str());
    // What ajoute_entree_dico does, the word found through mc: each word is inserted
    // once, at its first entry, in a string of its own, so the table's chains keep the
    // same words in the same order.
    fait_place(&mc);
    const char *mot = e.champs[0].c_str();
    size_t k = case_mot(&mc, mot);
    double *val = mc.lignes[k];
    if (mc.clefs[k] == nullptr) {
      char *clef = copie_octets(mot, e.champs[0].size());
      val = static_cast<double *>(alloue_zeros(nb_cat, sizeof(double)));
      sdg_ht_insere(ht_dico, clef, val);
      mc.clefs[k] = clef;
      mc.lignes[k] = val;
      mc.nb++;
      verifie_besoin(nom_fichier_dico, TABLE_EMISSIONS, static_cast<long long>(mc.nb), nb_cat);
    }
    val[cat] = e.cpt + val[cat];
  }
  garde_fichier.ferme();
  return garde_table.cede();
}

// The table's links in walk order, in a new array (caller frees) of *nb links: one walk
// of the chains, after which passes over the entries read an array instead of following
// links scattered over the heap.
static sdg_lcn **liens_en_ordre(sdg_ht *table, size_t *nb) {
  // The chains are followed eight at a time, side by side: their links lie scattered over
  // the heap, and the reads of eight chains overlap where those of one wait on each other.
  // A first round counts the links of the eight chains, a second puts them in place.
  const int ensemble = 8;
  size_t n = 0, capacite = 1024;
  sdg_lcn **liens = static_cast<sdg_lcn **>(alloue(capacite, sizeof(sdg_lcn *)));
  for (int debut = 0; debut < table->taille; debut += ensemble) {
    int nb_chaines = table->taille - debut < ensemble ? table->taille - debut : ensemble;
    sdg_lcn *m[ensemble];
    size_t place[ensemble], total = 0;
    for (int k = 0; k < nb_chaines; k++) m[k] = table->tab[debut + k], place[k] = 0;
    for (bool encore = true; encore;) {
      encore = false;
      for (int k = 0; k < nb_chaines; k++)
        if (m[k] != nullptr) {
          place[k]++;
          m[k] = m[k]->suiv;
          encore = true;
        }
    }
    for (int k = 0; k < nb_chaines; k++) {
      size_t longueur = place[k];
      place[k] = n + total;
      total += longueur;
    }
    while (n + total > capacite) capacite *= 2;
    liens = static_cast<sdg_lcn **>(realloue(liens, capacite, sizeof(sdg_lcn *)));
    for (int k = 0; k < nb_chaines; k++)
      for (sdg_lcn *l = table->tab[debut + k]; l != nullptr; l = l->suiv) liens[place[k]++] = l;
    n += total;
  }
  *nb = n;
  return liens;
}

// The table's rows in walk order, in a new array (caller frees) of *nb rows.
static double **lignes_en_ordre(sdg_ht *ht_dico, size_t *nb) {
  sdg_lcn **liens = liens_en_ordre(ht_dico, nb);
  double **lignes = static_cast<double **>(alloue(*nb, sizeof(double *)));
  for (size_t k = 0; k < *nb; k++) lignes[k] = static_cast<double *>(liens[k]->val);
  free(liens);
  return lignes;
}

// Rows fetched ahead of their turn in the passes over the table.
static const size_t AVANCE_LIGNES = 4;

// Column totals of the nb_lignes rows, each summed in walk order: a new array of nb_cat
// doubles (caller frees).
static double *totaux_colonnes(double *const *lignes, size_t nb_lignes, int nb_cat) {
  double *total = static_cast<double *>(alloue_zeros(nb_cat, sizeof(double)));
  for (size_t k = 0; k < nb_lignes; k++) {
    if (k + AVANCE_LIGNES < nb_lignes)
      for (int j = 0; j < nb_cat; j += 8) __builtin_prefetch(lignes[k + AVANCE_LIGNES] + j);
    const double *val = lignes[k];
    for (int j = 0; j < nb_cat; j++) total[j] += val[j];
  }
  return total;
}

double *totaux_dico(sdg_ht *ht_dico, int nb_cat) {
  size_t nb_lignes;
  double **lignes = lignes_en_ordre(ht_dico, &nb_lignes);
  double *total = totaux_colonnes(lignes, nb_lignes, nb_cat);
  free(lignes);
  return total;
}

void affiche_totaux(const double *totaux, int nb_cat) {
  printf("*Nombre de mots etiquetes par la categorie cat : C(cat)");
  for (int i = 0; i < nb_cat; i++) {
    if (i % 6 == 0) printf("\n");
    printf("(%2i:%7.0f) ", i, totaux[i]);
  }
}

void affiche_totaux_dico(sdg_ht *ht_dico, int nb_cat) {
  double *total = totaux_dico(ht_dico, nb_cat);
  affiche_totaux(total, nb_cat);
  free(total);
}

void divise_dico(sdg_ht *ht_dico, int nb_cat, const double *totaux) {
  size_t nb_lignes;
  double **lignes = lignes_en_ordre(ht_dico, &nb_lignes);
  // A column whose total is 0 is divided by 1.0, which leaves every cell as it is: one
  // division per cell without a test, which the compiler can vectorise.
  double *diviseur = static_cast<double *>(alloue(nb_cat, sizeof(double)));
  for (int j = 0; j < nb_cat; j++) diviseur[j] = totaux[j] != 0 ? totaux[j] : 1.0;
  for (size_t k = 0; k < nb_lignes; k++) {
    if (k + AVANCE_LIGNES < nb_lignes)
      for (int j = 0; j < nb_cat; j += 8) __builtin_prefetch(lignes[k + AVANCE_LIGNES] + j, 1);
    double *val = lignes[k];
    for (int j = 0; j < nb_cat; j++) val[j] = val[j] / diviseur[j];
  }
  free(diviseur);
  free(lignes);
}

void calcule_proba_dico(sdg_ht *ht_dico, int nb_cat) {
  double *total = totaux_dico(ht_dico, nb_cat);
  divise_dico(ht_dico, nb_cat, total);
  free(total);
}

double proba_mot_cat(sdg_ht *ht_dico, const char *mot, int cat) {
  const double *val = static_cast<const double *>(sdg_ht_recherche(ht_dico, mot));
  return val == nullptr ? 0.0 : val[cat];
}

double *proba_mot_all_cat(sdg_ht *ht_dico, const char *mot) {
  return static_cast<double *>(sdg_ht_recherche(ht_dico, mot));
}

const double *ligne_emettrice(const double *ligne, int nb_cat) {
  if (ligne == nullptr) return nullptr;
  for (int i = 0; i < nb_cat; i++)
    if (ligne[i] != 0) return ligne;
  return nullptr;
}

const double *ligne_emission(sdg_ht *ht_dico, const char *mot, int nb_cat) {
  return ligne_emettrice(proba_mot_all_cat(ht_dico, mot), nb_cat);
}

sdg_ht *index_emissions(sdg_ht *ht_dico) {
  size_t nb;
  sdg_lcn **liens = liens_en_ordre(ht_dico, &nb);
  sdg_ht *index = sdg_ht_cree(static_cast<int>(2 * nb + 1));
  for (size_t k = 0; k < nb; k++) sdg_ht_insere(index, liens[k]->clef, liens[k]->val);
  free(liens);
  return index;
}

void libere_index_emissions(sdg_ht *index) {
  // The keys are the emission table's: only the links are the index's own.
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(index); sdg_lcn *m = sdg_ht_parcours_suivant(&p);) free(m);
  sdg_ht_detruit(index);
}

void affiche_the(sdg_ht *ht_dico, int nb_cat, bool probas) {
  for (int i = 0; i < nb_cat; i++) {
    if (i % 5 == 0) printf("\n");
    double v = proba_mot_cat(ht_dico, "the", i);
    if (v == 0)
      printf("(cat %2i:     0) ", i);
    else if (probas)
      printf("(cat %2i:%.4f) ", i, v);
    else
      printf("(cat %2i:%6.0f) ", i, v);
  }
  printf("\n");
}
