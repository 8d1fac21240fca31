// What a reader holds while it reads, released when an error is thrown past it.
#ifndef GARDES_H
#define GARDES_H

#include <cstdio>

#include "../include/sdg_ht.h"

void libere_table_modele(sdg_ht *table);  // cat.h

// A FILE closed on the way out unless closed before (ferme).
struct fichier_garde {
  FILE *fic;
  explicit fichier_garde(FILE *f) : fic(f) {}
  fichier_garde(const fichier_garde &) = delete;
  fichier_garde &operator=(const fichier_garde &) = delete;
  ~fichier_garde() {
    if (fic != nullptr) fclose(fic);
  }
  void ferme() {
    fclose(fic);
    fic = nullptr;
  }
};

// A model table (tag set, emission table) freed on the way out unless handed over (cede).
struct table_garde {
  sdg_ht *table;
  explicit table_garde(sdg_ht *t) : table(t) {}
  table_garde(const table_garde &) = delete;
  table_garde &operator=(const table_garde &) = delete;
  ~table_garde() {
    if (table != nullptr) libere_table_modele(table);
  }
  sdg_ht *cede() {
    sdg_ht *t = table;
    table = nullptr;
    return t;
  }
};

#endif
