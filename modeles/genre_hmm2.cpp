// The hmm2 model as a kind of the model type: see genre_hmm2.h.
#include "genre_hmm2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "constantes.h"
#include "hmm2.h"
#include "marginales_hmm2.h"
#include "memoire.h"

namespace {

// Keeps the file's bytes and the tables read from them together: the tables are spans into
// fichier's memory, so they hold only as long as it does.
struct donnees_hmm2 {
  fichier_modele fichier;
  modele_hmm2 modele;
};

// The kind's scratch in the decoding workspace.
struct propre_hmm2 {
  espace_hmm2 espace;
  // Views of the caller's strings, refilled by each call and not to be read after it.
  std::vector<std::string_view> mots;
  std::vector<int> codes;
  espace_marginales_hmm2 marginales;
  std::vector<double> cadre;           // the frame's row: 1 at code 0
  std::vector<const double *> rangs;  // the sentence's rows, frame included
};

void libere_propre(void *p) { delete static_cast<propre_hmm2 *>(p); }

// The kind's scratch in e, made at the first call and reused by decode and marginales alike. Its
// deleter is stored beside it, since the workspace holds it only as an untyped pointer.
propre_hmm2 *propre(espace_decodage *e) {
  if (e->propre == nullptr) {
    e->propre = new propre_hmm2();
    e->libere_propre = libere_propre;
  }
  return static_cast<propre_hmm2 *>(e->propre);
}

// Keeps of c the candidates whose tag the constraint allows, or, when none is, makes
// every tag it allows a candidate of log-probability 0 (contrainte_jeton's rule).
void restreint(candidats &c, contrainte_jeton permis) {
  // c.tags may point into the model's own tables or into c's vectors, so the kept pairs are
  // gathered apart before anything in c is replaced.
  std::vector<uint32_t> tags;
  std::vector<double> scores;
  for (size_t k = 0; k < c.n; k++)
    if (contrainte_permet(permis, static_cast<int>(c.tags[k]))) {
      tags.push_back(c.tags[k]);
      scores.push_back(c.scores[k]);
    }
  // With candidates 2 and 5, a constraint allowing 5 and 7 keeps 5 with its score; one allowing 7
  // and 9 keeps nothing, so 7 and 9 both enter at 0.0.
  if (tags.empty()) {
    tags.assign(permis.codes, permis.codes + permis.n);
    scores.assign(static_cast<size_t>(permis.n), 0.0);
  }
  c.tags_propres = std::move(tags);
  c.scores_propres = std::move(scores);
  c.propres();
}

// The candidates of the words into e.cand, those of the constrained ones restricted
// (contraintes: one per word).
void candidats_contraints(const modele_hmm2 &h, const std::vector<std::string_view> &mots,
                          const contrainte_jeton *contraintes, espace_hmm2 &e) {
  size_t n = mots.size();
  // Only ever grown, so it may hold more entries than the sentence has words: the count is passed
  // on separately.
  if (e.cand.size() < n) e.cand.resize(n);
  for (size_t i = 0; i < n; i++) {
    // The frame is not in mots, so index 0 is the sentence's first real word, whose capital may be
    // due to its position alone.
    candidats_de(h, mots[i], i == 0, h.parametres.coupe_inconnus, e, e.cand[i]);
    if (contraintes[i].n > 0) restreint(e.cand[i], contraintes[i]);
  }
}

const int *decode(const modele *m, espace_decodage *e, const char *const *phrase, int long_phrase,
                  const contrainte_jeton *contraintes) {
  const donnees_hmm2 *d = static_cast<const donnees_hmm2 *>(m->donnees);
  propre_hmm2 *p = propre(e);
  size_t n = static_cast<size_t>(long_phrase), premier = m->debut_phrase != nullptr ? 1 : 0;
  p->codes.assign(n, 0);
  // No word between the frame's tokens: "<s> </s>" gives n = 2 and premier = 1. decode_candidats
  // must not be called then, as it reads the candidates of word n - 1.
  if (n <= premier + 1) return p->codes.data();
  p->mots.clear();
  for (size_t i = premier; i + 1 < n; i++) p->mots.emplace_back(phrase[i]);
  const uint32_t *tags;
  if (contraintes != nullptr) {
    // The constraints count the frame's tokens, mots does not: the shift lines them up.
    candidats_contraints(d->modele, p->mots, contraintes + premier, p->espace);
    // decode_hmm2 would compute the candidates afresh and lose the restriction, so the lattice is
    // decoded directly, with the same beam.
    tags = decode_candidats(d->modele, p->mots.size(), d->modele.parametres.faisceau, p->espace);
  } else {
    tags = decode_hmm2(d->modele, p->mots.data(), p->mots.size(), p->espace);
  }
  for (size_t i = 0; i < p->mots.size(); i++) p->codes[premier + i] = static_cast<int>(tags[i]);
  return p->codes.data();
}

// The posteriors of the words over the model's lattice (marginales_hmm2.h); the frame's
// tokens, which the decoder gives code 0, have probability 1 at code 0.
const double *const *marginales(const modele *m, espace_decodage *e, const char *const *phrase, int long_phrase,
                                const contrainte_jeton *contraintes) {
  const donnees_hmm2 *d = static_cast<const donnees_hmm2 *>(m->donnees);
  propre_hmm2 *p = propre(e);
  size_t n = static_cast<size_t>(long_phrase), premier = m->debut_phrase != nullptr ? 1 : 0;
  p->cadre.assign(static_cast<size_t>(m->nb_cat), 0.0);
  p->cadre[0] = 1.0;
  // Every token starts on the shared frame row; the last loop redirects the words' entries alone.
  p->rangs.assign(n, p->cadre.data());
  if (n <= premier + 1) return p->rangs.data();
  p->mots.clear();
  for (size_t i = premier; i + 1 < n; i++) p->mots.emplace_back(phrase[i]);
  const double *const *r;
  if (contraintes != nullptr) {
    // The candidates go into the workspace inside marginales, not p->espace, because
    // marginales_candidats is given only that one.
    candidats_contraints(d->modele, p->mots, contraintes + premier, p->marginales.hmm);
    r = marginales_candidats(d->modele, p->mots.size(), p->marginales);
  } else {
    r = marginales_hmm2(d->modele, p->mots.data(), p->mots.size(), p->marginales);
  }
  for (size_t i = 0; i < p->mots.size(); i++) p->rangs[premier + i] = r[i];
  return p->rangs.data();
}

void libere(modele *m) { delete static_cast<donnees_hmm2 *>(m->donnees); }

}  // namespace

const genre_modele GENRE_HMM2 = {TYPE_HMM2, decode, libere, marginales};

erreur_donnees cree_modele_hmm2(const std::string &chemin, modele **sortie) {
  *sortie = nullptr;
  fichier_modele f;
  std::string e = charge_fichier_modele(chemin, f);
  if (!e.empty()) return erreur_donnee(e);
  return cree_modele_hmm2(std::move(f), sortie);
}

erreur_donnees cree_modele_hmm2(fichier_modele &&f, modele **sortie) {
  *sortie = nullptr;
  donnees_hmm2 *d = new donnees_hmm2();
  // Moved before the tables are read, so that their views are taken from the bytes' final owner.
  d->fichier = std::move(f);
  std::string e = lit_modele_hmm2(d->fichier, d->modele);
  if (!e.empty()) {
    delete d;
    return erreur_donnee(e);
  }
  modele *m = static_cast<modele *>(alloue_zeros(1, sizeof(modele)));
  m->genre = &GENRE_HMM2;
  m->numero = nouveau_numero_modele();
  m->nb_cat = static_cast<int>(d->modele.nb_tags);
  m->tab_cat = static_cast<char **>(alloue(d->modele.nb_tags, sizeof(char *)));
  // The names are borrowed from the strings in d, which libere deletes: tab_cat's entries must not
  // be freed one by one.
  for (uint32_t t = 0; t < d->modele.nb_tags; t++) m->tab_cat[t] = const_cast<char *>(d->modele.noms[t]);
  m->debut_phrase = DEBUT_PHRASE;
  m->fin_phrase = FIN_PHRASE;
  m->donnees = d;
  *sortie = m;
  return {};
}
