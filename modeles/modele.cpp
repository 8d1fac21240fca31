#include "modele.h"

#include <atomic>
#include <cstdlib>

#include "besoins.h"
#include "bigram.h"
#include "cat.h"
#include "constantes.h"
#include "dico.h"
#include "emissions_paresseuses.h"
#include "memoire.h"

unsigned long long nouveau_numero_modele() {
  static std::atomic<unsigned long long> dernier{0};
  return ++dernier;
}

// The rows of a table: the lookups only read it.
static void remplit_table(const void *donnees, const char *const *mots, int n, const double **lignes) {
  remplit_lignes_table(static_cast<sdg_ht *>(const_cast<void *>(donnees)), mots, n, lignes);
}

source_emissions source_table(const sdg_ht *table) { return {remplit_table, table}; }

static const int *decode_hmm1(const modele *m, espace_decodage *e, const char *const *phrase, int long_phrase) {
  m->source.remplit(m->source.donnees, phrase, long_phrase, e->lignes);
  return viterbi_dans(&e->viterbi, m->pi, e->lignes, m->bigram, long_phrase, m->nb_cat);
}

// A model made by cree_modele_comptes_etiquetage holds its rows in donnees.
static void libere_hmm1(modele *m) { libere_emissions_paresseuses(static_cast<emissions_paresseuses *>(m->donnees)); }

static const double *const *marginales_hmm1(const modele *m, espace_decodage *e, const char *const *phrase,
                                            int long_phrase) {
  m->source.remplit(m->source.donnees, phrase, long_phrase, e->lignes);
  if (e->marginales == nullptr) e->marginales = new espace_marginales;
  return marginales(*e->marginales, m->pi, m->bigram, e->lignes, long_phrase, m->nb_cat);
}

const genre_modele GENRE_HMM1 = {"hmm1", decode_hmm1, libere_hmm1, marginales_hmm1};

static void rapporte(void (*rapport)(const modele *, void *), const modele *m, const rapports_modele *r) {
  if (r != nullptr && rapport != nullptr) rapport(m, r->contexte);
}

// The model from counts into m; the readers' errors are thrown.
static void construit_comptes(const std::string &dossier, const rapports_modele *r, modele *m);

erreur_donnees cree_modele_comptes(const std::string &dossier, const rapports_modele *r, modele **sortie) {
  *sortie = nullptr;
  modele *m = static_cast<modele *>(alloue_zeros(1, sizeof(modele)));
  m->genre = &GENRE_HMM1;
  m->numero = nouveau_numero_modele();
  try {
    construit_comptes(dossier, r, m);
  } catch (const erreur_donnees &e) {
    libere_modele(m);
    return e;
  }
  *sortie = m;
  return erreur_donnees();
}

// The tag set into m.
static void construit_categories(const std::string &dossier, modele *m) {
  const std::string f_cat = dossier + "/" + FICHIER_CATEGORIES;
  m->cat_ht = lire_fichier_codes(f_cat.c_str(), &m->nb_cat);
  if (m->nb_cat == 0) leve_erreur_donnee(f_cat + ": the tag set holds no category");
  verifie_besoin(f_cat.c_str(), TABLE_TRANSITIONS, 0, m->nb_cat);
  m->tab_cat = sdg_ht_allcat(m->cat_ht, m->nb_cat);
}

// The uniform pi and the frame into m.
static void construit_cadre(modele *m, bool debut) {
  m->pi = static_cast<double *>(alloue(m->nb_cat, sizeof(double)));
  for (int i = 0; i < m->nb_cat; i++) m->pi[i] = 1.0 / m->nb_cat;
  m->debut_phrase = debut ? DEBUT_PHRASE : nullptr;
  m->fin_phrase = FIN_PHRASE;
}

// The model from counts for tagging into m; the readers' errors are thrown.
static void construit_etiquetage(const std::string &dossier, modele *m) {
  construit_categories(dossier, m);
  const std::string f_dico = dossier + "/" + FICHIER_DICO, f_bigram = dossier + "/" + FICHIER_BIGRAM;
  emissions_paresseuses *e = charge_emissions_paresseuses(f_dico.c_str(), m->cat_ht, m->nb_cat);
  m->donnees = e;
  m->bigram = charge_bigram(f_bigram.c_str(), m->cat_ht, m->nb_cat);
  calcule_proba_bigram(m->bigram, m->nb_cat);
  m->source = source_paresseuse(e);
  construit_cadre(m, contient_mot_paresseux(e, DEBUT_PHRASE));
}

erreur_donnees cree_modele_comptes_etiquetage(const std::string &dossier, modele **sortie) {
  *sortie = nullptr;
  modele *m = static_cast<modele *>(alloue_zeros(1, sizeof(modele)));
  m->genre = &GENRE_HMM1;
  m->numero = nouveau_numero_modele();
  try {
    construit_etiquetage(dossier, m);
  } catch (const erreur_donnees &e) {
    libere_modele(m);
    return e;
  }
  *sortie = m;
  return erreur_donnees();
}

size_t nb_mots_modele_comptes(const modele *m) {
  if (m->donnees != nullptr) return nb_mots_paresseux(static_cast<const emissions_paresseuses *>(m->donnees));
  return m->dico_ht != nullptr ? static_cast<size_t>(sdg_ht_nb_entrees(m->dico_ht)) : 0;
}

static void construit_comptes(const std::string &dossier, const rapports_modele *r, modele *m) {
  const std::string f_dico = dossier + "/" + FICHIER_DICO, f_bigram = dossier + "/" + FICHIER_BIGRAM;
  construit_categories(dossier, m);
  rapporte(r == nullptr ? nullptr : r->categories, m, r);

  m->dico_ht = charge_dico(f_dico.c_str(), m->cat_ht, m->nb_cat);
  rapporte(r == nullptr ? nullptr : r->comptes_dico, m, r);
  // The totals are summed once, for their report and for the normalisation.
  struct totaux_tas {
    double *p;
    ~totaux_tas() { free(p); }
  } totaux = {totaux_dico(m->dico_ht, m->nb_cat)};
  if (r != nullptr && r->totaux_dico != nullptr) r->totaux_dico(m, totaux.p, r->contexte);
  divise_dico(m->dico_ht, m->nb_cat, totaux.p);
  rapporte(r == nullptr ? nullptr : r->probas_dico, m, r);

  m->bigram = charge_bigram(f_bigram.c_str(), m->cat_ht, m->nb_cat);
  rapporte(r == nullptr ? nullptr : r->comptes_bigram, m, r);
  calcule_proba_bigram(m->bigram, m->nb_cat);
  rapporte(r == nullptr ? nullptr : r->probas_bigram, m, r);

  m->index = index_emissions(m->dico_ht);
  m->source = source_table(m->index);
  construit_cadre(m, sdg_ht_recherche(m->dico_ht, DEBUT_PHRASE) != nullptr);
}

void libere_modele(modele *m) {
  if (m == nullptr) return;
  if (m->genre != nullptr) m->genre->libere(m);
  // The index's keys and rows are the emission table's: only its links are its own.
  if (m->index != nullptr) libere_index_emissions(m->index);
  free(m->pi);
  if (m->bigram != nullptr) libere_bigram(m->bigram, m->nb_cat);
  if (m->dico_ht != nullptr) libere_table_modele(m->dico_ht);
  if (m->cat_ht != nullptr) libere_table_modele(m->cat_ht);
  free(m->tab_cat);
  free(m);
}

void renouvelle_modele(modele *m) { m->numero = nouveau_numero_modele(); }

void initialise_espace_decodage(espace_decodage *e) {
  initialise_espace_viterbi(&e->viterbi);
  e->lignes = nullptr;
  e->capacite = 0;
  e->numero = 0;
  e->propre = nullptr;
  e->libere_propre = nullptr;
  e->marginales = nullptr;
}

void libere_espace_decodage(espace_decodage *e) {
  libere_espace_viterbi(&e->viterbi);
  free(e->lignes);
  delete e->marginales;
  if (e->libere_propre != nullptr) e->libere_propre(e->propre);
  initialise_espace_decodage(e);
}

// Hands e over to m and grows its rows to long_phrase.
static void prend_espace(const modele *m, espace_decodage *e, int long_phrase) {
  if (e->numero != m->numero) {
    // Rows remembered for another model, or for this one before it was rewritten, may
    // lie at the addresses of this one's rows.
    oublie_emissions_viterbi(&e->viterbi);
    if (e->libere_propre != nullptr) e->libere_propre(e->propre);  // another kind's, maybe
    e->propre = nullptr;
    e->libere_propre = nullptr;
    e->numero = m->numero;
  }
  if (long_phrase > e->capacite) {
    // Emptied first: a failed allocation (an exception in a library) leaves no freed block.
    free(e->lignes);
    e->lignes = nullptr;
    e->capacite = 0;
    e->lignes = static_cast<const double **>(alloue(static_cast<size_t>(long_phrase), sizeof(double *)));
    e->capacite = long_phrase;
  }
}

const int *decode_phrase(const modele *m, espace_decodage *e, const char *const *phrase, int long_phrase) {
  prend_espace(m, e, long_phrase);
  return m->genre->decode(m, e, phrase, long_phrase);
}

const double *const *marginales_phrase(const modele *m, espace_decodage *e, const char *const *phrase,
                                       int long_phrase) {
  if (m->genre->marginales == nullptr) return nullptr;
  prend_espace(m, e, long_phrase);
  return m->genre->marginales(m, e, phrase, long_phrase);
}
