// Tag set: the categories of the model and their integer codes.
#ifndef CAT_H
#define CAT_H

#include "../include/sdg_ht.h"

// Reads the tag set, one name per line (every byte before the line feed but a carriage
// return that ends the line; empty lines are skipped, a last line without a line feed
// is not a tag; names of any length).
// Returns a new 20-bucket table from name to a heap int holding its code (0, 1, ... in
// file order), owned by the caller (free it with libere_table_modele); *nb_cat receives
// the number of codes.
// Errors are thrown (erreur_donnees, lecture.h), nothing left allocated or open: a file
// that cannot be opened ("Imposible d'ouvrir %s\n", then perror("fopen")'s line, status
// 255); a NUL byte (a name would be cut short), refused as soon as it is read:
// "PATH:LINE: tag holds a NUL byte: \"name up to the byte\"", status 255; a read error:
// "PATH: read error: ..." (see lit_ligne), status 255.
sdg_ht *lire_fichier_codes(const char *nom_fichier, int *nb_cat);

// Names by code: a new array of nb_cat pointers, owned by the caller (free it); the
// strings are the table's keys, owned by the table (do not free).
char **sdg_ht_allcat(sdg_ht *cat_ht, int nb_cat);

// Code of a tag name, or -1 when the name is not in the tag set.
int code_categorie(sdg_ht *cat_ht, const char *nom);

// Frees a model table (tag set or emission table): every key, every value, the table.
void libere_table_modele(sdg_ht *table);

// Prints the tag-set report (key listing in bucket order, the codes of CD, NN and ZTRM,
// the names by code, six to a row); the last row is left open.
void affiche_rapport_categories(sdg_ht *cat_ht, char **tab_cat, int nb_cat);

#endif
