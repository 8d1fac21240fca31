#include "baum_welsh.h"

// Placeholders until re-estimation lands.
void calcule_alpha(double **, int *, sdg_ht *, double **, double *, char **, int, int) {}
void calcule_beta(double **, int *, sdg_ht *, double **, char **, int, int) {}
void calcule_gamma(double **, double **, double **, int, int) {}
void calcule_ro(double ***, sdg_ht *, double **, double **, double **, int *, char **, int, int) {}
void new_pi(double *, double **, int) {}
void new_emis(sdg_ht *, double **, char **, int, int) {}
void new_trans(double **, double **, double ***, char **, int, int) {}
void vraisemblance(double **, int *, double **, int *, int, int, double *mantisse, int *exposant) {
  *mantisse = 0;
  *exposant = 0;
}
