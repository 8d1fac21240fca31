/*
 * Turns the tag file into a hash table from name to code, then serves lookups both ways: name to
 * code through the table, code to name through an array that borrows the table's keys. The codes
 * index the transition table and the cells of the emission rows, so those tables hold only for the
 * numbering made here. The borrowed names die when libere_table_modele frees the keys.
 */
#include "cat.h"

#include <cstdio>
#include <cstdlib>

#include "gardes.h"
#include "lecture.h"
#include "memoire.h"

sdg_ht *lire_fichier_codes(const char *nom_fichier, int *nb_cat) {
  lecteur_champs lec = {ouvre_fichier_modele(nom_fichier), nom_fichier, 1};
  fichier_garde garde_fichier(lec.fic);
  sdg_ht *cat_ht = sdg_ht_cree(20);
  table_garde garde_table(cat_ht);
  // Three names get codes 0, 1 and 2, and *nb_cat 3; with no names this stays -1 and *nb_cat is 0.
  int dernier_code = -1;
  size_t longueur;
  char *nom;
  while ((nom = lit_ligne(&lec, &longueur, "tag holds a NUL byte:")) != nullptr) {
    if (longueur == 0) {
      free(nom);
      continue;
    }
    int *code = static_cast<int *>(alloue(1, sizeof(int)));
    *code = ++dernier_code;
    sdg_ht_insere(cat_ht, nom, code);
  }
  garde_fichier.ferme();
  *nb_cat = dernier_code + 1;
  return garde_table.cede();
}

char **sdg_ht_allcat(sdg_ht *cat_ht, int nb_cat) {
  char **tab_cat = static_cast<char **>(alloue(nb_cat, sizeof(char *)));
  // The walk follows buckets, not codes, so each code picks its slot; nb_cat must exceed every
  // code.
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(cat_ht); sdg_lcn *m = sdg_ht_parcours_suivant(&p);)
    tab_cat[*static_cast<int *>(m->val)] = m->clef;
  return tab_cat;
}

int code_categorie(sdg_ht *cat_ht, const char *nom) {
  int *code = static_cast<int *>(sdg_ht_recherche(cat_ht, nom));
  // 0 is a valid code, so absence needs a negative value.
  return code == nullptr ? -1 : *code;
}

void libere_table_modele(sdg_ht *table) {
  // The walk has moved past a link when it hands it out: the link may be freed.
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(table); sdg_lcn *m = sdg_ht_parcours_suivant(&p);) {
    free(m->val);
    free(m->clef);
    free(m);
  }
  sdg_ht_detruit(table);
}

static void affiche_code(sdg_ht *cat_ht, const char *nom) {
  int code = code_categorie(cat_ht, nom);
  if (code < 0)
    printf("%s=absent\n", nom);
  else
    printf("%s=%i\n", nom, code);
}

void affiche_rapport_categories(sdg_ht *cat_ht, char **tab_cat, int nb_cat) {
  printf("----------------------------------------------------------\n");
  printf("Creation des categorie (cat)\n");
  printf("*Toutes les categories\n");
  sdg_ht_affiche_clefs(cat_ht);
  printf("\n*Quelques numeros de categorie d'apres le nom de la categorie\n");
  affiche_code(cat_ht, "CD");
  affiche_code(cat_ht, "NN");
  affiche_code(cat_ht, "ZTRM");
  printf("*Les categories d'apres leur numero");
  for (int i = 0; i < nb_cat; i++) {
    if (i % 6 == 0) printf("\n");
    printf("(%2i:%7s) ", i, tab_cat[i]);
  }
}
