#include "dico.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "besoins.h"
#include "cat.h"
#include "lecture.h"
#include "memoire.h"

// Adds cpt to [mot][cat]; returns true when mot became the key of a new entry.
static bool ajoute_compte(sdg_ht *ht_dico, char *mot, int cat, int cpt, int nb_cat) {
  double *val = static_cast<double *>(sdg_ht_recherche(ht_dico, mot));
  bool nouveau = val == nullptr;
  if (nouveau) {
    val = static_cast<double *>(alloue_zeros(nb_cat, sizeof(double)));
    sdg_ht_insere(ht_dico, mot, val);
  }
  val[cat] = cpt + val[cat];
  return nouveau;
}

void ajoute_entree_dico(sdg_ht *ht_dico, char *mot, int cat, int cpt, int nb_cat) {
  ajoute_compte(ht_dico, mot, cat, cpt, nb_cat);
}

sdg_ht *charge_dico(const char *nom_fichier_dico, sdg_ht *ht_cat, int nb_cat) {
  lecteur_champs lec = {ouvre_fichier_modele(nom_fichier_dico), nom_fichier_dico, 1};
  sdg_ht *ht_dico = sdg_ht_cree(1000);
  entree_comptee e;
  long long nb_mots = 0;
  while (lit_entree(&lec, &e)) {
    int cat = code_categorie(ht_cat, e.champs[1]);
    if (cat < 0) erreur_entree(&lec, e.lignes[1], "tag is not in the tag set:", e.champs[1]);
    free(e.champs[1]);
    if (ajoute_compte(ht_dico, e.champs[0], cat, e.cpt, nb_cat))
      verifie_besoin(nom_fichier_dico, TABLE_EMISSIONS, ++nb_mots, nb_cat);
    else
      free(e.champs[0]);
  }
  fclose(lec.fic);
  return ht_dico;
}

void calcule_proba_dico(sdg_ht *ht_dico, int nb_cat) {
  double *total = static_cast<double *>(alloue_zeros(nb_cat, sizeof(double)));
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(ht_dico); sdg_lcn *m = sdg_ht_parcours_suivant(&p);) {
    const double *val = static_cast<const double *>(m->val);
    for (int j = 0; j < nb_cat; j++) total[j] += val[j];
  }
  printf("*Nombre de mots etiquetes par la categorie cat : C(cat)");
  for (int i = 0; i < nb_cat; i++) {
    if (i % 6 == 0) printf("\n");
    printf("(%2i:%7.0f) ", i, total[i]);
  }
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(ht_dico); sdg_lcn *m = sdg_ht_parcours_suivant(&p);) {
    double *val = static_cast<double *>(m->val);
    for (int j = 0; j < nb_cat; j++)
      if (total[j] != 0) val[j] = val[j] / total[j];
  }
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
  sdg_ht *index = sdg_ht_cree(2 * sdg_ht_nb_entrees(ht_dico) + 1);
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(ht_dico); sdg_lcn *m = sdg_ht_parcours_suivant(&p);)
    sdg_ht_insere(index, m->clef, m->val);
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
