#include "modele_comptes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "besoins.h"
#include "bigram.h"
#include "cat.h"
#include "constantes.h"
#include "dico.h"
#include "emissions_paresseuses.h"
#include "lexique_utilisateur.h"
#include "marginales.h"
#include "memoire.h"
#include "viterbi.h"

// The rows of a table: the lookups only read it.
static void remplit_table(const void *donnees, const char *const *mots, int n, const double **lignes) {
  remplit_lignes_table(static_cast<sdg_ht *>(const_cast<void *>(donnees)), mots, n, lignes);
}

source_emissions source_table(const sdg_ht *table) { return {remplit_table, table}; }

bool contrainte_permet(contrainte_jeton c, int code) {
  return c.n > 0 && code >= 0 && code <= 65535 && std::binary_search(c.codes, c.codes + c.n, static_cast<uint16_t>(code));
}

// The tables of a model of this kind (or of one that decodes as it does).
static tables_comptes *tables(const modele *m) { return static_cast<tables_comptes *>(m->donnees); }

namespace {

// The first-order HMM's scratch: its decoder's lattices and remembered rows, its
// posteriors' lattices (made at the first use), the sentence's emission rows, and the
// rows of constrained tokens, made once per (codes, row) pair and kept while the
// workspace decodes this model, so that the decoder's memory of rows by address stays
// true.
struct propre_hmm1 {
  espace_viterbi viterbi;
  std::unique_ptr<espace_marginales> marginales;
  const double **lignes = nullptr;  // capacite rows: the sentence's
  int capacite = 0;
  propre_hmm1() { initialise_espace_viterbi(&viterbi); }
  ~propre_hmm1() {
    libere_espace_viterbi(&viterbi);
    free(lignes);
  }
  propre_hmm1(const propre_hmm1 &) = delete;
  propre_hmm1 &operator=(const propre_hmm1 &) = delete;
  struct cle_hash {
    size_t operator()(const std::pair<const void *, const void *> &k) const {
      return std::hash<const void *>()(k.first) * 31 + std::hash<const void *>()(k.second);
    }
  };
  std::unordered_map<std::pair<const void *, const void *>, std::unique_ptr<double[]>, cle_hash> contraintes;
};

void libere_propre_hmm1(void *p) { delete static_cast<propre_hmm1 *>(p); }

// The kind's scratch in e, made at the first use.
propre_hmm1 &propre(espace_decodage *e) {
  if (e->propre == nullptr) {
    e->propre = new propre_hmm1;
    e->libere_propre = libere_propre_hmm1;
  }
  return *static_cast<propre_hmm1 *>(e->propre);
}

// The row of a token that c constrains, by contrainte_jeton's rule: ligne's values at
// c's codes, 0 elsewhere; 1 at c's codes when ligne has no positive value at any of them.
const double *ligne_contrainte(const modele *m, propre_hmm1 &p, const double *ligne, contrainte_jeton c) {
  std::unique_ptr<double[]> &r = p.contraintes[{c.codes, ligne}];
  if (r == nullptr) {
    r.reset(new double[static_cast<size_t>(m->nb_cat)]());
    bool positif = false;
    for (int k = 0; k < c.n; k++)
      if (ligne != nullptr && ligne[c.codes[k]] > 0) {
        r[c.codes[k]] = ligne[c.codes[k]];
        positif = true;
      }
    if (!positif)
      for (int k = 0; k < c.n; k++) r[c.codes[k]] = 1.0;
  }
  return r.get();
}

// Rows of constrained tokens a workspace keeps at most, besides one sentence's.
const size_t LIGNES_CONTRAINTES_MAX = 4096;

// The sentence's rows into p.lignes, those of constrained tokens replaced.
void remplit_hmm1(const modele *m, propre_hmm1 &p, const char *const *phrase, int long_phrase,
                  const contrainte_jeton *contraintes) {
  if (long_phrase > p.capacite) {
    // Emptied first: a failed allocation (an exception in a library) leaves no freed block.
    free(p.lignes);
    p.lignes = nullptr;
    p.capacite = 0;
    p.lignes = static_cast<const double **>(alloue(static_cast<size_t>(long_phrase), sizeof(double *)));
    p.capacite = long_phrase;
  }
  m->source.remplit(m->source.donnees, phrase, long_phrase, p.lignes);
  // Past the bound the rows kept are dropped, and with them the decoder's memory of
  // rows by address, before any of this sentence's is placed.
  if (contraintes != nullptr && p.contraintes.size() + static_cast<size_t>(long_phrase) > LIGNES_CONTRAINTES_MAX) {
    p.contraintes.clear();
    oublie_emissions_viterbi(&p.viterbi);
  }
  for (int i = 0; contraintes != nullptr && i < long_phrase; i++)
    if (contraintes[i].n > 0) p.lignes[i] = ligne_contrainte(m, p, p.lignes[i], contraintes[i]);
}

const int *decode_hmm1(const modele *m, espace_decodage *e, const char *const *phrase, int long_phrase,
                       const contrainte_jeton *contraintes) {
  propre_hmm1 &p = propre(e);
  remplit_hmm1(m, p, phrase, long_phrase, contraintes);
  return viterbi_dans(&p.viterbi, tables(m)->pi, p.lignes, tables(m)->bigram, long_phrase, m->nb_cat);
}

void libere_hmm1(modele *m) {
  tables_comptes *t = static_cast<tables_comptes *>(m->donnees);
  if (t == nullptr) return;
  libere_emissions_paresseuses(t->paresseuses);
  // The index's keys and rows are the emission table's: only its links are its own.
  if (t->index != nullptr) libere_index_emissions(t->index);
  free(t->pi);
  if (t->bigram != nullptr) libere_bigram(t->bigram, m->nb_cat);
  if (t->dico_ht != nullptr) libere_table_modele(t->dico_ht);
  free(t);
  m->donnees = nullptr;
}

const double *const *marginales_hmm1(const modele *m, espace_decodage *e, const char *const *phrase,
                                     int long_phrase, const contrainte_jeton *contraintes) {
  propre_hmm1 &p = propre(e);
  remplit_hmm1(m, p, phrase, long_phrase, contraintes);
  if (p.marginales == nullptr) p.marginales = std::make_unique<espace_marginales>();
  return marginales(*p.marginales, tables(m)->pi, tables(m)->bigram, p.lignes, long_phrase, m->nb_cat);
}

}  // namespace

const genre_modele GENRE_HMM1 = {"hmm1", decode_hmm1, libere_hmm1, marginales_hmm1};

tables_comptes *tables_de(modele *m) {
  return m->genre == &GENRE_HMM1 ? static_cast<tables_comptes *>(m->donnees) : nullptr;
}
const tables_comptes *tables_de(const modele *m) {
  return m->genre == &GENRE_HMM1 ? static_cast<const tables_comptes *>(m->donnees) : nullptr;
}

// A new model from counts, its tables empty.
static modele *nouveau_modele_comptes() {
  modele *m = static_cast<modele *>(alloue_zeros(1, sizeof(modele)));
  m->genre = &GENRE_HMM1;
  m->numero = nouveau_numero_modele();
  m->donnees = alloue_zeros(1, sizeof(tables_comptes));
  return m;
}

static void rapporte(void (*rapport)(const modele *, void *), const modele *m, const rapports_modele *r) {
  if (r != nullptr && rapport != nullptr) rapport(m, r->contexte);
}

// The model from counts into m; the readers' errors are thrown.
static void construit_comptes(const std::string &dossier, const rapports_modele *r, modele *m);

erreur_donnees cree_modele_comptes(const std::string &dossier, const rapports_modele *r, modele **sortie) {
  *sortie = nullptr;
  modele *m = nouveau_modele_comptes();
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

// The uniform pi, the frame and its tag into m (its source set).
static void construit_cadre(modele *m, bool debut) {
  tables(m)->pi = static_cast<double *>(alloue(m->nb_cat, sizeof(double)));
  for (int i = 0; i < m->nb_cat; i++) tables(m)->pi[i] = 1.0 / m->nb_cat;
  m->debut_phrase = debut ? DEBUT_PHRASE : nullptr;
  m->fin_phrase = FIN_PHRASE;
  // The frame's tag: the one tag the lexicon gives the closing token, when it gives one.
  const char *fin[1] = {FIN_PHRASE};
  const double *ligne[1] = {nullptr};
  m->source.remplit(m->source.donnees, fin, 1, ligne);
  int seul = -1, positifs = 0;
  for (int c = 0; ligne[0] != nullptr && c < m->nb_cat; c++)
    if (ligne[0][c] > 0) {
      seul = c;
      positifs++;
    }
  if (positifs == 1) m->tag_cadre = m->tab_cat[seul];
}

// The model from counts for tagging into m; the readers' errors are thrown.
static void construit_etiquetage(const std::string &dossier, modele *m) {
  construit_categories(dossier, m);
  const std::string f_dico = dossier + "/" + FICHIER_DICO, f_bigram = dossier + "/" + FICHIER_BIGRAM;
  emissions_paresseuses *e = charge_emissions_paresseuses(f_dico.c_str(), m->cat_ht, m->nb_cat);
  tables(m)->paresseuses = e;
  tables(m)->bigram = charge_bigram(f_bigram.c_str(), m->cat_ht, m->nb_cat);
  calcule_proba_bigram(tables(m)->bigram, m->nb_cat);
  m->source = source_paresseuse(e);
  construit_cadre(m, contient_mot_paresseux(e, DEBUT_PHRASE));
}

erreur_donnees cree_modele_comptes_etiquetage(const std::string &dossier, modele **sortie) {
  *sortie = nullptr;
  modele *m = nouveau_modele_comptes();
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
  const tables_comptes *t = tables(m);
  if (t->paresseuses != nullptr) return nb_mots_paresseux(t->paresseuses);
  return t->dico_ht != nullptr ? static_cast<size_t>(sdg_ht_nb_entrees(t->dico_ht)) : 0;
}

static void construit_comptes(const std::string &dossier, const rapports_modele *r, modele *m) {
  const std::string f_dico = dossier + "/" + FICHIER_DICO, f_bigram = dossier + "/" + FICHIER_BIGRAM;
  construit_categories(dossier, m);
  rapporte(r == nullptr ? nullptr : r->categories, m, r);

  tables(m)->dico_ht = charge_dico(f_dico.c_str(), m->cat_ht, m->nb_cat);
  rapporte(r == nullptr ? nullptr : r->comptes_dico, m, r);
  // The totals are summed once, for their report and for the normalisation.
  struct totaux_tas {
    double *p;
    ~totaux_tas() { free(p); }
  } totaux = {totaux_dico(tables(m)->dico_ht, m->nb_cat)};
  if (r != nullptr && r->totaux_dico != nullptr) r->totaux_dico(m, totaux.p, r->contexte);
  divise_dico(tables(m)->dico_ht, m->nb_cat, totaux.p);
  rapporte(r == nullptr ? nullptr : r->probas_dico, m, r);

  tables(m)->bigram = charge_bigram(f_bigram.c_str(), m->cat_ht, m->nb_cat);
  rapporte(r == nullptr ? nullptr : r->comptes_bigram, m, r);
  calcule_proba_bigram(tables(m)->bigram, m->nb_cat);
  rapporte(r == nullptr ? nullptr : r->probas_bigram, m, r);

  tables(m)->index = index_emissions(tables(m)->dico_ht);
  m->source = source_table(tables(m)->index);
  construit_cadre(m, sdg_ht_recherche(tables(m)->dico_ht, DEBUT_PHRASE) != nullptr);
}

void libere_modele(modele *m) {
  if (m == nullptr) return;
  if (m->genre != nullptr) m->genre->libere(m);
  if (m->cat_ht != nullptr) libere_table_modele(m->cat_ht);
  free(m->tab_cat);
  free(m);
}

void renouvelle_modele(modele *m) { m->numero = nouveau_numero_modele(); }

// The constraints of a sentence's words, kept in the workspace.
struct contraintes_phrase {
  unsigned long long numero = 0;   // the model hors_cadre was made for
  std::vector<uint16_t> hors_cadre;  // every code but the frame tag's
  std::vector<contrainte_jeton> jetons;
};

void initialise_espace_decodage(espace_decodage *e) {
  e->numero = 0;
  e->propre = nullptr;
  e->libere_propre = nullptr;
  e->contraintes = nullptr;
}

void libere_espace_decodage(espace_decodage *e) {
  delete e->contraintes;
  if (e->libere_propre != nullptr) e->libere_propre(e->propre);
  initialise_espace_decodage(e);
}

// Hands e over to m: what it keeps of another model, or of this one before it was
// rewritten, is freed (the kind's scratch, rows remembered by address among them).
static void prend_espace(const modele *m, espace_decodage *e) {
  if (e->numero != m->numero) {
    if (e->libere_propre != nullptr) e->libere_propre(e->propre);  // another kind's, maybe
    e->propre = nullptr;
    e->libere_propre = nullptr;
    e->numero = m->numero;
  }
}

// Whether the token is one of m's frame tokens (the first bytes told apart first: most
// tokens differ there).
static bool jeton_du_cadre(const modele *m, const char *mot) {
  return (m->debut_phrase != nullptr && mot[0] == m->debut_phrase[0] && std::strcmp(mot, m->debut_phrase) == 0) ||
         (mot[0] == m->fin_phrase[0] && std::strcmp(mot, m->fin_phrase) == 0);
}

// The codes of every tag but the frame's, for m (made once per model in e).
static contrainte_jeton hors_cadre(const modele *m, contraintes_phrase &c) {
  if (c.numero != m->numero) {
    c.hors_cadre.clear();
    for (int t = 0; t < m->nb_cat && t <= 65535; t++)
      if (std::strcmp(m->tab_cat[t], m->tag_cadre) != 0) c.hors_cadre.push_back(static_cast<uint16_t>(t));
    c.numero = m->numero;
  }
  return {c.hors_cadre.data(), static_cast<int>(c.hors_cadre.size())};
}

// The constraints of the words of phrase (decode_phrase's rules), or null when none is
// constrained.
static const contrainte_jeton *contraintes_mots(const modele *m, espace_decodage *e, const char *const *phrase,
                                                int long_phrase) {
  if (m->lexique == nullptr && m->tag_cadre == nullptr) return nullptr;
  const int debut = m->debut_phrase != nullptr && std::strcmp(phrase[0], m->debut_phrase) == 0 ? 1 : 0;
  const int fin = long_phrase > debut && std::strcmp(phrase[long_phrase - 1], m->fin_phrase) == 0 ? long_phrase - 1
                                                                                                   : long_phrase;
  if (e->contraintes == nullptr) e->contraintes = new contraintes_phrase;
  contraintes_phrase &c = *e->contraintes;
  bool une = false;  // the entries are cleared at the first constrained token only
  for (int i = debut; i < fin; i++) {
    contrainte_jeton x = tags_permis(m->lexique, phrase[i]);
    if (x.n == 0 && m->tag_cadre != nullptr && jeton_du_cadre(m, phrase[i])) x = hors_cadre(m, c);
    if (x.n == 0) continue;
    if (!une) c.jetons.assign(static_cast<size_t>(long_phrase), contrainte_jeton{nullptr, 0});
    une = true;
    c.jetons[static_cast<size_t>(i)] = x;
  }
  return une ? c.jetons.data() : nullptr;
}

const int *decode_phrase(const modele *m, espace_decodage *e, const char *const *phrase, int long_phrase) {
  prend_espace(m, e);
  return m->genre->decode(m, e, phrase, long_phrase, contraintes_mots(m, e, phrase, long_phrase));
}

const int *decode_jetons(const modele *m, espace_decodage *e, const char *const *phrase, int long_phrase) {
  prend_espace(m, e);
  return m->genre->decode(m, e, phrase, long_phrase, nullptr);
}

const double *const *marginales_phrase(const modele *m, espace_decodage *e, const char *const *phrase,
                                       int long_phrase) {
  if (m->genre->marginales == nullptr) return nullptr;
  prend_espace(m, e);
  return m->genre->marginales(m, e, phrase, long_phrase, contraintes_mots(m, e, phrase, long_phrase));
}
