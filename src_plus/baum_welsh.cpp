#include "baum_welsh.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dico.h"
#include "besoins.h"
#include "echelle.h"
#include "parallele.h"
#include "memoire.h"
#include "sortie_trace.h"

// Sums skip terms with a zero factor: such a term adds +0.0 and changes no sum of
// non-negative values. That only holds while the other factor is finite (inf x 0 is
// NaN), so every step checks the rows it multiplies and falls back to the full sum.

static bool ligne_finie(const double *ligne, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(ligne[i])) return false;
  return true;
}

static bool matrice_finie(double **m, int n) {
  for (int i = 0; i < n; i++)
    if (!ligne_finie(m[i], n)) return false;
  return true;
}

// Each token's row of the emission table (null for a word with no entry): the caller's
// lookups when given, else looked up here into *cherchees. The rule for rows that emit
// 1.0 everywhere is then applied to each with ligne_emettrice.
static const double *const *lignes_du_texte(sdg_ht *ht_emis, char **texte, int taille, double **lignes_emis,
                                            std::vector<const double *> *cherchees) {
  if (lignes_emis != nullptr) return lignes_emis;
  cherchees->resize(static_cast<size_t>(taille > 0 ? taille : 0));
  for (int t = 0; t < taille; t++) (*cherchees)[t] = proba_mot_all_cat(ht_emis, texte[t]);
  return cherchees->data();
}

// Row blocks of about a megabyte, at least 16 rows.
static const size_t OCTETS_BLOC = 1 << 20;

static reserve_ro *cree_reserve(size_t t_max, size_t n) {
  reserve_ro *r = static_cast<reserve_ro *>(alloue_zeros(1, sizeof(reserve_ro)));
  r->taille = static_cast<int>(t_max);
  r->nb_cat = static_cast<int>(n);
  r->marques = static_cast<unsigned char *>(alloue_zeros(t_max, n));
  r->zeros = static_cast<double *>(alloue_zeros(n, sizeof(double)));
  size_t par_bloc = OCTETS_BLOC / (n > 0 ? n * sizeof(double) : 1);
  r->lignes_bloc = par_bloc < 16 ? 16 : par_bloc;
  r->pris = r->lignes_bloc;  // no block yet
  return r;
}

static void libere_reserve(reserve_ro *r) {
  for (size_t k = 0; k < r->nb_blocs; k++) free(r->blocs[k]);
  free(r->blocs);
  free(r->libres);
  free(r->zeros);
  free(r->marques);
  free(r);
}

// A row of nb_cat doubles for ro, its cells left as they are: one given back, else
// one cut from the last block, else from a new block.
static double *prend_ligne(reserve_ro *r) {
  if (r->nb_libres > 0) return r->libres[--r->nb_libres];
  if (r->pris == r->lignes_bloc) {
    r->blocs = static_cast<double **>(realloue(r->blocs, r->nb_blocs + 1, sizeof(double *)));
    r->blocs[r->nb_blocs++] = static_cast<double *>(alloue(r->lignes_bloc * r->nb_cat, sizeof(double)));
    // Room to give back every row the store will hold.
    r->libres = static_cast<double **>(realloue(r->libres, r->nb_blocs * r->lignes_bloc, sizeof(double *)));
    r->pris = 0;
  }
  r->lignes_tenues++;
  return r->blocs[r->nb_blocs - 1] + r->pris++ * r->nb_cat;
}

static void rend_ligne(reserve_ro *r, double *ligne) { r->libres[r->nb_libres++] = ligne; }

espace_apprentissage *cree_espace_apprentissage(const char *chemin, sdg_ht *ht_emis, char **texte, int taille,
                                                int nb_cat) {
  size_t t_max = static_cast<size_t>(taille > 0 ? taille : 0), n = static_cast<size_t>(nb_cat > 0 ? nb_cat : 0);
  double **lignes_emis = static_cast<double **>(alloue_zeros(t_max, sizeof(double *)));
  // Row i of ro[t] is written only where b_i(w_t) is not 0, or everywhere for a token
  // that no category can emit; re-estimation never makes a zero value non-zero.
  double lignes_possibles = 0;
  for (size_t t = 0; t < t_max; t++) {
    const double *b = lignes_emis[t] = proba_mot_all_cat(ht_emis, texte[t]);
    size_t emettrices = 0;
    for (size_t i = 0; b != nullptr && i < n; i++) emettrices += b[i] != 0;
    lignes_possibles += static_cast<double>(emettrices > 0 ? emettrices : n);
  }
  try {
    verifie_octets(chemin, TREILLIS_APPRENTISSAGE, taille, nb_cat,
                   octets_necessaires(TREILLIS_APPRENTISSAGE, taille, nb_cat) +
                       lignes_possibles * static_cast<double>(n * sizeof(double)));
  } catch (...) {
    free(lignes_emis);
    throw;
  }
  espace_apprentissage *e = static_cast<espace_apprentissage *>(alloue_zeros(1, sizeof(espace_apprentissage)));
  e->lignes_emis = lignes_emis;
  e->taille = taille;
  e->nb_cat = nb_cat;
  e->alpha = alloue_matrice<double>(t_max, n, true);
  e->beta = alloue_matrice<double>(t_max, n, true);
  e->gamma = alloue_matrice<double>(t_max, n, true);
  e->alpha_exp = static_cast<int *>(alloue_zeros(t_max, sizeof(int)));
  e->beta_exp = static_cast<int *>(alloue_zeros(t_max, sizeof(int)));
  e->reserve = cree_reserve(t_max, n);
  // At least one: ro[0] holds the block of row pointers, which the release frees.
  e->ro = static_cast<double ***>(alloue_zeros(t_max > 0 ? t_max : 1, sizeof(double **)));
  double **pointeurs = static_cast<double **>(alloue(t_max * n, sizeof(double *)));
  for (size_t k = 0; k < t_max * n; k++) pointeurs[k] = e->reserve->zeros;
  e->ro[0] = pointeurs;
  for (size_t t = 1; t < t_max; t++) e->ro[t] = pointeurs + t * n;
  e->emis = cree_etat_emis(ht_emis, texte, taille, nb_cat);
  return e;
}

void libere_espace_apprentissage(espace_apprentissage *e) {
  if (e == nullptr) return;
  libere_matrice(e->alpha);
  libere_matrice(e->beta);
  libere_matrice(e->gamma);
  free(e->alpha_exp);
  free(e->beta_exp);
  free(e->ro[0]);
  free(e->ro);
  libere_reserve(e->reserve);
  free(e->lignes_emis);
  libere_etat_emis(e->emis);
  free(e);
}

// Sum over k of alpha[k] x beta[k], increasing k, from 0.
static double normaliseur(const double *alpha, const double *beta, int nb_cat) {
  double p = 0;
  for (int k = 0; k < nb_cat; k++) p = alpha[k] * beta[k] + p;
  return p;
}

void calcule_alpha(double **alpha, int *alpha_exp, sdg_ht *ht_emis, double **t_trans, double *pi, char **texte,
                   int taille, int nb_cat, double **lignes_emis) {
  if (taille < 1 || nb_cat < 1) return;
  bool creux = matrice_finie(t_trans, nb_cat);
  std::vector<const double *> cherchees;
  const double *const *lignes = lignes_du_texte(ht_emis, texte, taille, lignes_emis, &cherchees);
  for (int i = 0; i < nb_cat; i++) alpha[0][i] = pi[i];
  alpha_exp[0] = remet_a_l_echelle(alpha[0], nullptr, nb_cat);
  for (int t = 1; t < taille; t++) {
    const double *b = ligne_emettrice(lignes[t - 1], nb_cat);
    const double *prec = alpha[t - 1];
    double *ligne = alpha[t];
    for (int j = 0; j < nb_cat; j++) ligne[j] = 0;
    // Preceding category outermost: each cell still adds its terms in increasing i.
    for (int i = 0; i < nb_cat; i++) {
      double p = (b != nullptr ? b[i] : 1.0) * prec[i];
      if (p == 0 && creux) continue;
      const double *a = t_trans[i];
      for (int j = 0; j < nb_cat; j++) ligne[j] = a[j] * p + ligne[j];
    }
    alpha_exp[t] = alpha_exp[t - 1] + remet_a_l_echelle(ligne, nullptr, nb_cat);
  }
}

void calcule_beta(double **beta, int *beta_exp, sdg_ht *ht_emis, double **t_trans, char **texte, int taille,
                  int nb_cat, double **lignes_emis, sortie_trace *sortie) {
  if (taille < 1 || nb_cat < 1) return;
  sortie_trace *locale = sortie == nullptr ? sortie_trace_ouvre(false) : nullptr;
  if (locale != nullptr) sortie = locale;
  bool a_fini = matrice_finie(t_trans, nb_cat);
  int *suivants = static_cast<int *>(alloue(nb_cat, sizeof(int)));  // cells of row t+1 that count

  std::vector<const double *> cherchees;
  const double *const *lignes = lignes_du_texte(ht_emis, texte, taille, lignes_emis, &cherchees);
  int fin = taille - 1;
  const double *b = ligne_emettrice(lignes[fin], nb_cat);
  for (int i = 0; i < nb_cat; i++) beta[fin][i] = b != nullptr ? b[i] : 1.0;
  beta_exp[fin] = remet_a_l_echelle(beta[fin], nullptr, nb_cat);
  sortie_trace_ligne_beta(sortie, beta[fin], beta_exp[fin], fin, taille, nb_cat);

  for (int t = fin - 1; t >= 0; t--) {
    const double *suiv = beta[t + 1];
    double *ligne = beta[t];
    b = ligne_emettrice(lignes[t], nb_cat);
    bool creux = a_fini && (b == nullptr || ligne_finie(b, nb_cat));
    int nb_suivants = 0;
    for (int j = 0; j < nb_cat; j++) {
      if (!std::isfinite(suiv[j])) creux = false;
      if (suiv[j] != 0) suivants[nb_suivants++] = j;
    }
    if (!creux) {
      nb_suivants = 0;
      for (int j = 0; j < nb_cat; j++) suivants[nb_suivants++] = j;
    }
    for (int i = 0; i < nb_cat; i++) {
      double e = b != nullptr ? b[i] : 1.0;
      double s = 0;
      if (e != 0 || !creux) {
        const double *a = t_trans[i];
        for (int k = 0; k < nb_suivants; k++) {
          int j = suivants[k];
          double p = e * suiv[j];
          s = a[j] * p + s;
        }
      }
      ligne[i] = s;
    }
    beta_exp[t] = beta_exp[t + 1] + remet_a_l_echelle(ligne, nullptr, nb_cat);
    sortie_trace_ligne_beta(sortie, ligne, beta_exp[t], t, taille, nb_cat);
  }
  free(suivants);
  if (locale != nullptr) sortie_trace_ferme(locale);
}

void calcule_alpha_beta(double **alpha, int *alpha_exp, double **beta, int *beta_exp, sdg_ht *ht_emis,
                        double **t_trans, double *pi, char **texte, int taille, int nb_cat, double **lignes_emis,
                        sortie_trace *sortie) {
  // Two independent tasks: slice 0 (this thread) the backward pass and its trace, slice 1
  // the forward pass.
  en_tranches(2, 1, [&](int debut, int fin) {
    if (debut <= 1 && 1 < fin)
      calcule_alpha(alpha, alpha_exp, ht_emis, t_trans, pi, texte, taille, nb_cat, lignes_emis);
    if (debut == 0) calcule_beta(beta, beta_exp, ht_emis, t_trans, texte, taille, nb_cat, lignes_emis, sortie);
  });
}

// Positions per slice of the loops over the text split between threads.
static const int GRAIN_POSITIONS = 256;

void calcule_gamma(double **gamma, double **alpha, double **beta, int taille, int nb_cat) {
  en_tranches(taille, GRAIN_POSITIONS, [&](int debut, int fin) {
    for (int t = debut; t < fin; t++) {
      const double *a = alpha[t], *b = beta[t];
      double p = normaliseur(a, b, nb_cat);
      for (int i = 0; i < nb_cat; i++) gamma[t][i] = a[i] * b[i] / p;
    }
  });
}

void calcule_ro(double ***ro, reserve_ro *reserve, sdg_ht *ht_emis, double **t_trans, double **alpha,
                double **beta, int *beta_exp, char **texte, int taille, int nb_cat, double **lignes_emis) {
  if (taille < 2 || nb_cat < 1) return;
  bool a_fini = matrice_finie(t_trans, nb_cat);
  std::vector<const double *> cherchees;
  const double *const *lignes = lignes_du_texte(ht_emis, texte, taille, lignes_emis, &cherchees);
  size_t t_max = static_cast<size_t>(taille);
  double *normaliseurs = static_cast<double *>(alloue(t_max, sizeof(double)));
  const double **emettrices = static_cast<const double **>(alloue(t_max, sizeof(double *)));
  unsigned char *creux = static_cast<unsigned char *>(alloue(t_max, 1));
  unsigned char *a_changer = static_cast<unsigned char *>(alloue(t_max, 1));
  // Row i of ro[t] is all 0 when p = b_i(w_t) x alpha[t][i] is 0, provided the quotient
  // of 0 is 0: then it points to the store's zeros.
  auto nulle = [&](int t, int i) {
    const double *b = emettrices[t];
    return creux[t] && (b != nullptr ? b[i] : 1.0) * alpha[t][i] == 0;
  };
  // First, on every thread, P_t and the positions whose rows must change between own
  // rows and zeros; then those changes on this thread, since rows are taken from and
  // given back to the store; then, on every thread, the cells of the own rows.
  en_tranches(taille - 1, GRAIN_POSITIONS, [&](int debut, int fin) {
    for (int t = debut; t < fin; t++) {
      double p_t = normaliseurs[t] = normaliseur(alpha[t], beta[t], nb_cat);
      emettrices[t] = ligne_emettrice(lignes[t], nb_cat);
      creux[t] = a_fini && p_t != 0 && !std::isnan(p_t) && ligne_finie(beta[t + 1], nb_cat);
      const unsigned char *marques = reserve->marques + static_cast<size_t>(t) * nb_cat;
      bool change = false;
      for (int i = 0; i < nb_cat; i++) change = change | (nulle(t, i) == (marques[i] != 0));
      a_changer[t] = change;
    }
  });
  for (int t = 0; t + 1 < taille; t++) {
    if (!a_changer[t]) continue;
    unsigned char *marques = reserve->marques + static_cast<size_t>(t) * nb_cat;
    for (int i = 0; i < nb_cat; i++) {
      if (nulle(t, i)) {
        // An earlier call may have written this row: every cell is 0 now.
        if (marques[i]) {
          rend_ligne(reserve, ro[t][i]);
          ro[t][i] = reserve->zeros;
          marques[i] = 0;
        }
      } else if (!marques[i]) {
        ro[t][i] = prend_ligne(reserve);
        marques[i] = 1;
      }
    }
  }
  en_tranches(taille - 1, GRAIN_POSITIONS, [&](int debut, int fin) {
    for (int t = debut; t < fin; t++) {
      const double *al = alpha[t], *suiv = beta[t + 1];
      double p_t = normaliseurs[t];
      const double *b = emettrices[t];
      puissance_deux echelle = prepare_puissance(beta_exp[t + 1] - beta_exp[t]);
      const unsigned char *marques = reserve->marques + static_cast<size_t>(t) * nb_cat;
      for (int i = 0; i < nb_cat; i++) {
        if (!marques[i]) continue;
        double p = (b != nullptr ? b[i] : 1.0) * al[i];
        double *cellules = ro[t][i];
        const double *a = t_trans[i];
        if (echelle.par_produit)
          for (int j = 0; j < nb_cat; j++) cellules[j] = (((a[j] * p) * suiv[j]) / p_t) * echelle.facteur;
        else
          for (int j = 0; j < nb_cat; j++) cellules[j] = std::ldexp(((a[j] * p) * suiv[j]) / p_t, echelle.e);
      }
    }
  });
  free(a_changer);
  free(emettrices);
  free(creux);
  free(normaliseurs);
}

void new_pi(double *pi, double **gamma, int nb_cat) {
  for (int i = 0; i < nb_cat; i++) pi[i] = gamma[0][i];
}

// Categories per slice of the loops over categories split between threads, and per
// block of a thread's sums kept on its stack (threads writing side by side in one array
// at every step would share its cache lines).
static const int GRAIN_CATEGORIES = 8;
static const int BLOC_SOMMES = 32;
// Entries per slice of the re-estimation of the text's entries.
static const int GRAIN_ENTREES = 64;

// sigma2[i] = the sum over t of gamma[t][i], in increasing t, from 0.
static void sommes_gamma(double **gamma, int taille, int nb_cat, double *sigma2) {
  en_tranches(nb_cat, GRAIN_CATEGORIES, [&](int debut, int fin) {
    for (int bloc = debut; bloc < fin; bloc += BLOC_SOMMES) {
      int n = fin - bloc < BLOC_SOMMES ? fin - bloc : BLOC_SOMMES;
      double somme[BLOC_SOMMES] = {};
      for (int t = 0; t < taille; t++) {
        const double *g = gamma[t] + bloc;
        for (int k = 0; k < n; k++) somme[k] = somme[k] + g[k];
      }
      for (int k = 0; k < n; k++) sigma2[bloc + k] = somme[k];
    }
  });
}

// What new_emis keeps between calls on one table and one text.
struct etat_emis {
  int taille, nb_cat;
  // The text's positions grouped by word: suivante[t] is the next position holding the
  // word of position t, -1 after the last.
  int *suivante;
  // The rows of the entries whose key occurs in the text, a repeated key's later links
  // included, each with the first position of its key.
  double **lignes;
  int *premieres;
  size_t nb;
  std::unordered_set<const double *> *du_texte;  // the same rows, for the walk of the others
  // Every other entry's row holds zero_ecrit[i] in each category i where masque_ecrit[i]
  // is all ones, when connu: what the last walk over them wrote or found there.
  bool connu;
  double *zero_ecrit;
  uint64_t *masque_ecrit;
};

etat_emis *cree_etat_emis(sdg_ht *ht_emis, char **texte, int taille, int nb_cat) {
  etat_emis *e = static_cast<etat_emis *>(alloue_zeros(1, sizeof(etat_emis)));
  e->taille = taille;
  e->nb_cat = nb_cat;
  size_t t_max = static_cast<size_t>(taille > 0 ? taille : 0);
  e->suivante = static_cast<int *>(alloue(t_max, sizeof(int)));
  std::unordered_map<std::string_view, std::pair<int, int>> positions;  // first and last
  for (int t = 0; t < taille; t++) {
    e->suivante[t] = -1;
    auto [it, nouveau] = positions.try_emplace(std::string_view(texte[t]), t, t);
    if (!nouveau) {
      e->suivante[it->second.second] = t;
      it->second.second = t;
    }
  }
  // Every link whose key occurs in the text: sigma1 runs over its key's positions,
  // whether or not lookups find that link.
  std::vector<double *> lignes;
  std::vector<int> premieres;
  for (sdg_ht_parcours p = sdg_ht_parcours_debut(ht_emis); sdg_lcn *m = sdg_ht_parcours_suivant(&p);) {
    auto it = positions.find(std::string_view(m->clef));
    if (it == positions.end()) continue;
    lignes.push_back(static_cast<double *>(m->val));
    premieres.push_back(it->second.first);
  }
  e->nb = lignes.size();
  e->lignes = static_cast<double **>(alloue(e->nb, sizeof(double *)));
  e->premieres = static_cast<int *>(alloue(e->nb, sizeof(int)));
  for (size_t k = 0; k < e->nb; k++) {
    e->lignes[k] = lignes[k];
    e->premieres[k] = premieres[k];
  }
  e->du_texte = new std::unordered_set<const double *>(lignes.begin(), lignes.end());
  e->zero_ecrit = static_cast<double *>(alloue(nb_cat, sizeof(double)));
  e->masque_ecrit = static_cast<uint64_t *>(alloue(nb_cat, sizeof(uint64_t)));
  return e;
}

void libere_etat_emis(etat_emis *e) {
  if (e == nullptr) return;
  delete e->du_texte;
  free(e->suivante);
  free(e->lignes);
  free(e->premieres);
  free(e->zero_ecrit);
  free(e->masque_ecrit);
  free(e);
}

// True when every row that new_emis would set to zero_sur on the categories of masque
// already holds exactly that: the last walk left zero_ecrit on a wider or equal set of
// categories, with the same bits on every category of masque.
static bool deja_ecrits(const etat_emis *e, const double *zero_sur, const uint64_t *masque) {
  if (!e->connu) return false;
  for (int i = 0; i < e->nb_cat; i++) {
    if (masque[i] == 0) continue;
    if (e->masque_ecrit[i] == 0 || memcmp(&e->zero_ecrit[i], &zero_sur[i], sizeof(double)) != 0) return false;
  }
  return true;
}

void new_emis(sdg_ht *ht_emis, double **gamma, char **texte, int taille, int nb_cat, etat_emis *etat,
              sortie_trace *sortie) {
  etat_emis *local = etat == nullptr ? cree_etat_emis(ht_emis, texte, taille, nb_cat) : nullptr;
  etat_emis *e = etat != nullptr ? etat : local;
  double *sigma2 = static_cast<double *>(alloue(2 * static_cast<size_t>(nb_cat), sizeof(double)));
  double *zero_sur = sigma2 + nb_cat;
  uint64_t *masque_ecrit = static_cast<uint64_t *>(alloue(nb_cat, sizeof(uint64_t)));
  sommes_gamma(gamma, taille, nb_cat, sigma2);
  bool tout_ecrit = true;
  for (int i = 0; i < nb_cat; i++) {
    zero_sur[i] = 0.0 / sigma2[i];
    masque_ecrit[i] = sigma2[i] != 0 ? ~uint64_t{0} : 0;
    tout_ecrit = tout_ecrit && sigma2[i] != 0;
  }

  sortie_trace_emis(sortie, taille, nb_cat);

  // Entries of the text, split between threads: sigma1 over the positions of the key,
  // in increasing t.
  en_tranches(static_cast<int>(e->nb), GRAIN_ENTREES, [&](int debut, int fin) {
    for (int k = debut; k < fin; k++) {
      double *val = e->lignes[k];
      for (int bloc = 0; bloc < nb_cat; bloc += BLOC_SOMMES) {
        int n = nb_cat - bloc < BLOC_SOMMES ? nb_cat - bloc : BLOC_SOMMES;
        double s1[BLOC_SOMMES] = {};
        for (int t = e->premieres[k]; t >= 0; t = e->suivante[t]) {
          const double *g = gamma[t] + bloc;
          for (int j = 0; j < n; j++) s1[j] = s1[j] + g[j];
        }
        for (int j = 0; j < n; j++)
          if (sigma2[bloc + j] != 0) val[bloc + j] = s1[j] / sigma2[bloc + j];
      }
    }
  });

  // Every other entry: 0 / sigma2 where sigma2 is not 0. Its rows are read only when the
  // last walk left something else there; a row that already holds the value is not
  // written back.
  if (!deja_ecrits(e, zero_sur, masque_ecrit)) {
    for (sdg_ht_parcours p = sdg_ht_parcours_debut(ht_emis); sdg_lcn *m = sdg_ht_parcours_suivant(&p);) {
      double *val = static_cast<double *>(m->val);
      if (e->du_texte->count(val) != 0) continue;
      if (tout_ecrit) {
        if (memcmp(val, zero_sur, sizeof(double) * nb_cat) != 0) memcpy(val, zero_sur, sizeof(double) * nb_cat);
        continue;
      }
      uint64_t ecart = 0;
      for (int i = 0; i < nb_cat; i++) {
        uint64_t v, z;
        memcpy(&v, &val[i], sizeof v);
        memcpy(&z, &zero_sur[i], sizeof z);
        ecart |= (v ^ z) & masque_ecrit[i];
      }
      if (ecart != 0)
        for (int i = 0; i < nb_cat; i++)
          if (sigma2[i] != 0) val[i] = zero_sur[i];
    }
    e->connu = true;
    memcpy(e->zero_ecrit, zero_sur, sizeof(double) * nb_cat);
    memcpy(e->masque_ecrit, masque_ecrit, sizeof(uint64_t) * nb_cat);
  }
  libere_etat_emis(local);
  free(masque_ecrit);
  free(sigma2);
}

void new_trans(double **t_trans, double **gamma, double ***ro, const reserve_ro *reserve, char **, int taille,
               int nb_cat) {
  double *sigma2 = static_cast<double *>(alloue(nb_cat, sizeof(double)));
  sommes_gamma(gamma, taille, nb_cat, sigma2);
  // Each row of the table on one thread, its sums over t in increasing t.
  en_tranches(nb_cat, GRAIN_CATEGORIES, [&](int debut, int fin) {
    // sigma1 is summed in the row itself; a row whose sigma2 is 0 is not touched.
    for (int i = debut; i < fin; i++)
      if (sigma2[i] != 0)
        for (int j = 0; j < nb_cat; j++) t_trans[i][j] = 0;
    for (int t = 0; t < taille; t++) {
      const unsigned char *marques = reserve->marques + static_cast<size_t>(t) * nb_cat;
      for (int i = debut; i < fin; i++) {
        if (!marques[i] || sigma2[i] == 0) continue;  // an unmarked row holds zeros
        double *ligne = t_trans[i];
        const double *r = ro[t][i];
        for (int j = 0; j < nb_cat; j++) ligne[j] = ligne[j] + r[j];
      }
    }
    for (int i = debut; i < fin; i++)
      if (sigma2[i] != 0)
        for (int j = 0; j < nb_cat; j++) t_trans[i][j] = t_trans[i][j] / sigma2[i];
  });
  free(sigma2);
}

void vraisemblance(double **alpha, int *alpha_exp, double **beta, int *beta_exp, int t, int nb_cat,
                   double *mantisse, int *exposant) {
  double s = normaliseur(alpha[t], beta[t], nb_cat);
  if (s == 0) {
    *mantisse = 0;
    *exposant = 0;
    return;
  }
  if (!std::isfinite(s)) {
    *mantisse = s;
    *exposant = 0;
    return;
  }
  int e;
  *mantisse = std::frexp(s, &e);
  *exposant = e + alpha_exp[t] + beta_exp[t];
}
