// A tagging service over HTTP/1.1: POST /tag answers with what a function of the caller
// makes of the request's body and query parameters; GET /health, /version and /metrics
// describe the service. The HTTP side only: what a text becomes is the caller's (the
// tool etiquette hands in the same tagging and writers as its command line).
//
// Connections are served by a pool of threads, one connection at a time each, so a
// client that stalls holds one thread until its read times out; the tagging itself runs
// on at most nb_fils of them at once. Past max_attente requests waiting for a tagging
// slot (or connections waiting for a thread), a request is answered 503 with
// Retry-After at once. SIGHUP reloads the model (the caller's recharge), SIGTERM and
// SIGINT stop accepting, let the requests in flight finish (up to delai_arret_s) and
// end the run.
#ifndef SERVEUR_HTTP_H
#define SERVEUR_HTTP_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One POST /tag request as the tagging function sees it: the body, and the query's
// parameters in their order (a name given twice is there twice).
struct requete_etiquetage {
  std::string_view corps;
  std::vector<std::pair<std::string, std::string>> parametres;
};

// What the tagging function answers: 200 with the tagged text (type: its Content-Type)
// and the number of tokens, or 400 with a message a client can act on in corps.
struct reponse_etiquetage {
  int statut = 200;
  std::string type = "text/plain; charset=utf-8";
  std::string corps;
  uint64_t nb_jetons = 0;
};

// What the service calls. etiquette is called from several threads at once and must not
// throw; recharge is called from one thread at a time (the signal thread) and says in
// *message what it did or why it failed, the old model staying in service on failure.
struct fonctions_service {
  std::function<reponse_etiquetage(const requete_etiquetage &)> etiquette;
  std::function<bool(std::string *message)> recharge;
  std::function<std::string()> version;          // the body of GET /version
  std::function<std::string()> somme_controle;   // the model's checksum, for /metrics
};

struct reglages_service {
  std::string hote = "127.0.0.1";
  int port = 8080;                    // 0: a free port, written in the log line "listening"
  size_t max_corps = 16u << 20;       // larger bodies: 413, before the body is read
  size_t max_attente = 256;           // requests waiting past this: 503
  int nb_fils = 1;                    // requests tagged at once
  int nb_connexions = 512;            // connections served at once (threads)
  double delai_lecture_s = 2.0;       // a read or a write that waits longer ends the connection
  double delai_arret_s = 30.0;        // on SIGTERM, requests in flight get this long to finish
  bool silencieux = false;            // no log line per request
};

// Serves until SIGTERM or SIGINT; returns the exit status: 0 after a stop by signal, 1
// when the address cannot be bound (a message on standard error). Must be called before
// any other thread of the process is started (it blocks SIGHUP, SIGTERM and SIGINT in
// every thread, so that its own signal thread takes them). Log lines, one per request
// ("METHOD PATH STATUS BYTES TOKENS MS"), and the service's own events go to standard
// error.
int sert_http(const reglages_service &r, const fonctions_service &f);

// host:port split into *hote and *port (an IPv6 host between brackets: "[::1]:8080");
// false when the text is not of that shape or the port is not 0 to 65535.
bool lit_adresse(std::string_view texte, std::string *hote, int *port);

#endif
