#include "genre_perceptron.h"

#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "cat.h"
#include "memoire.h"

namespace {

struct donnees_genre {
  fichier_modele fichier;  // the bytes p's tables are views of (empty for a model learnt)
  modele_perceptron p;
};

// A workspace's own scratch for this kind.
struct brouillon_genre {
  espace_perceptron w;
  std::vector<std::string_view> mots;
  std::vector<int> codes;
  std::vector<uint16_t> retenus;  // the constrained words' candidates, one after the other
};

void libere_brouillon(void *b) { delete static_cast<brouillon_genre *>(b); }

// Viterbi again over the scores decode_perceptron left in w, the candidates of the
// constrained words restricted by contrainte_jeton's rule: those of the word's candidates
// that the constraint allows (their cells hold the word's sums), or, when none is, every
// tag it allows with a score of 0. Returns the best tags.
const int *decode_contraint(const modele_perceptron &p, brouillon_genre &b, int n, const contrainte_jeton *contraintes) {
  espace_perceptron &w = b.w;
  const int T = p.nb_tags();
  b.retenus.clear();
  std::vector<std::pair<size_t, size_t>> plages(static_cast<size_t>(n), {0, 0});
  for (int i = 0; i < n; i++) {
    const contrainte_jeton c = contraintes[i];
    if (c.n == 0) continue;
    const size_t debut = b.retenus.size();
    for (uint16_t t : w.candidats[i])
      if (contrainte_permet(c, t)) b.retenus.push_back(t);
    if (b.retenus.size() == debut) {
      double *ei = &w.e[static_cast<size_t>(i) * T];
      for (int k = 0; k < c.n; k++)
        if (c.codes[k] < T) {  // the frame's code follows the model's tags: never a word's
          b.retenus.push_back(c.codes[k]);
          ei[c.codes[k]] = 0.0;
        }
    }
    plages[static_cast<size_t>(i)] = {debut, b.retenus.size() - debut};
  }
  for (int i = 0; i < n; i++)
    if (plages[static_cast<size_t>(i)].second > 0)
      w.candidats[i] = std::span<const uint16_t>(b.retenus.data() + plages[static_cast<size_t>(i)].first,
                                                 plages[static_cast<size_t>(i)].second);
  viterbi_candidats(n, T, w.e.data(), w.tr.data(), w.candidats, w.sortie.data(), w.delta, w.retour,
                    w.max_colonnes.empty() ? nullptr : w.max_colonnes.data(), w.ordre);
  return w.sortie.data();
}

const int *decode(const modele *m, espace_decodage *e, const char *const *phrase, int n,
                  const contrainte_jeton *contraintes) {
  const modele_perceptron &p = static_cast<const donnees_genre *>(m->donnees)->p;
  if (e->propre == nullptr) {
    e->propre = new brouillon_genre;
    e->libere_propre = libere_brouillon;
  }
  brouillon_genre &b = *static_cast<brouillon_genre *>(e->propre);
  const int cadre = p.nb_tags();
  int debut = 0, fin = n;
  if (n > 0 && m->debut_phrase != nullptr && strcmp(phrase[0], m->debut_phrase) == 0) debut = 1;
  if (fin > debut && strcmp(phrase[n - 1], m->fin_phrase) == 0) fin = n - 1;
  b.mots.assign(phrase + debut, phrase + fin);
  b.codes.resize(n);
  const int *tags = decode_perceptron(p, b.w, b.mots.data(), fin - debut);
  if (contraintes != nullptr && fin > debut) tags = decode_contraint(p, b, fin - debut, contraintes + debut);
  for (int i = 0; i < n; i++) b.codes[i] = i < debut || i >= fin ? cadre : tags[i - debut];
  return b.codes.data();
}

void libere(modele *m) {
  delete static_cast<donnees_genre *>(m->donnees);
  m->donnees = nullptr;
}

}  // namespace

const genre_modele GENRE_PERCEPTRON = {TYPE_PERCEPTRON, decode, libere, nullptr};

static modele *fait(donnees_genre *d) {
  modele *m = static_cast<modele *>(alloue_zeros(1, sizeof(modele)));
  m->genre = &GENRE_PERCEPTRON;
  m->numero = nouveau_numero_modele();
  m->donnees = d;
  const modele_perceptron &p = d->p;
  m->nb_cat = p.nb_tags() + 1;
  m->cat_ht = sdg_ht_cree(20);
  for (int t = 0; t < m->nb_cat; t++) {
    const std::string &nom = t < p.nb_tags() ? p.tags[t] : p.tag_cadre;
    int *code = static_cast<int *>(alloue(1, sizeof(int)));
    *code = t;
    sdg_ht_insere(m->cat_ht, copie_octets(nom.data(), nom.size()), code);
  }
  m->tab_cat = sdg_ht_allcat(m->cat_ht, m->nb_cat);
  m->debut_phrase = p.debut.empty() ? nullptr : p.debut.c_str();
  m->fin_phrase = p.fin.c_str();
  m->tag_cadre = m->tab_cat[p.nb_tags()];
  return m;
}

erreur_donnees cree_modele_perceptron(fichier_modele &&f, modele **m) {
  *m = nullptr;
  if (f.type != TYPE_PERCEPTRON) return erreur_donnee(f.chemin + ": a model of kind " + champ_visible(f.type) + ", not perceptron");
  auto *d = new donnees_genre;
  d->fichier = std::move(f);  // the bytes stay where they are: the views hold
  std::string erreur = lit_perceptron(d->fichier, d->p);
  if (!erreur.empty()) {
    delete d;
    return erreur_donnee(erreur);
  }
  *m = fait(d);
  return {};
}

modele *cree_modele_perceptron(const modele_perceptron &p) { return fait(new donnees_genre{fichier_modele{}, p}); }
