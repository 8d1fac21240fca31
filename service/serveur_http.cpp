#include "serveur_http.h"

#include <httplib.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using horloge = std::chrono::steady_clock;

// Upper bounds of the latency histogram, in seconds.
const std::array<double, 14> BORNES_LATENCE = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.025, 0.05,
                                                0.1,    0.25,  0.5,   1.0,   2.5,   5.0,  10.0};

// Counters of /metrics: every answer counts once, by its status.
struct compteurs {
  std::array<std::atomic<uint64_t>, 600> requetes{};
  std::array<std::atomic<uint64_t>, 600> jetons{};
  std::array<std::atomic<uint64_t>, BORNES_LATENCE.size() + 1> latence{};  // the last: past every bound
  std::atomic<uint64_t> latence_us{0};
  std::atomic<int64_t> en_cours{0};
  std::atomic<uint64_t> rechargements{0}, rechargements_rates{0};
};

// What the thread answering a request knows of it, from its headers to its log line.
struct requete_en_cours {
  horloge::time_point debut{};
  bool comptee = false;  // counted among the requests in flight
  uint64_t jetons = 0;
};
thread_local requete_en_cours requete_du_fil;
// Set on the threads that only answer 503 (connections past the queue's bound).
thread_local bool fil_de_debordement = false;

// The connections' queue: a fixed pool of threads; past max_attente connections waiting,
// a connection goes to a small pool of its own that answers 503 at once, so that a flood
// of connections is told to come back instead of waiting without an answer.
class file_connexions : public httplib::TaskQueue {
 public:
  file_connexions(size_t nb, size_t max_attente) : max_attente_(max_attente) {
    for (size_t k = 0; k < nb; k++) fils_.emplace_back([this] { travaille(jobs_, false); });
    for (size_t k = 0; k < 2; k++) fils_.emplace_back([this] { travaille(debordement_, true); });
  }
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> verrou(mutex_);
      if (jobs_.size() < max_attente_) jobs_.push_back(std::move(fn));
      else debordement_.push_back(std::move(fn));
    }
    cond_.notify_all();
  }
  void shutdown() override {
    {
      std::lock_guard<std::mutex> verrou(mutex_);
      arret_ = true;
    }
    cond_.notify_all();
    for (std::thread &t : fils_) t.join();
  }

 private:
  void travaille(std::deque<std::function<void()>> &file, bool debordement) {
    fil_de_debordement = debordement;
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> verrou(mutex_);
        cond_.wait(verrou, [&] { return !file.empty() || arret_; });
        if (file.empty()) return;  // stopping, and nothing left to answer
        fn = std::move(file.front());
        file.pop_front();
      }
      fn();
    }
  }
  size_t max_attente_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<std::function<void()>> jobs_, debordement_;
  bool arret_ = false;
  std::vector<std::thread> fils_;
};

// Tagging slots handed out in the order they are asked for, so that no request waits
// behind later ones (a plain semaphore lets some wait without bound under load).
class places_fifo {
 public:
  explicit places_fifo(uint64_t nb) : nb_(nb) {}
  void prend() {
    std::unique_lock<std::mutex> verrou(mutex_);
    const uint64_t tour = suivant_++;
    cond_.wait(verrou, [&] { return tour < liberees_ + nb_; });
  }
  void rend() {
    {
      std::lock_guard<std::mutex> verrou(mutex_);
      liberees_++;
    }
    cond_.notify_all();
  }

 private:
  uint64_t nb_, suivant_ = 0, liberees_ = 0;
  std::mutex mutex_;
  std::condition_variable cond_;
};

void ecrit_journal(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ecrit_journal(const char *format, ...) {
  char ligne[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(ligne, sizeof ligne - 1, format, args);
  va_end(args);
  if (n < 0) return;
  size_t l = std::min(static_cast<size_t>(n), sizeof ligne - 2);
  ligne[l] = '\n';
  // One write per line, so that the lines of several threads never mix.
  ssize_t e = write(STDERR_FILENO, ligne, l + 1);
  static_cast<void>(e);
}

// A path or a method as a log line shows it: printable ASCII, anything else as \xHH,
// at most 200 bytes.
std::string visible(const std::string &s) {
  std::string v;
  for (unsigned char c : s.substr(0, 200)) {
    if (c > 0x20 && c < 0x7f && c != '\\') {
      v.push_back(static_cast<char>(c));
    } else {
      char h[8];
      snprintf(h, sizeof h, "\\x%02x", c);
      v += h;
    }
  }
  return v;
}

void repond(httplib::Response &res, int statut, const std::string &message) {
  res.status = statut;
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

std::string metriques(const compteurs &c, const std::string &somme) {
  std::string m;
  char ligne[256];
  m += "# HELP etiquette_requests_total Requests answered, by status.\n# TYPE etiquette_requests_total counter\n";
  for (size_t s = 100; s < c.requetes.size(); s++)
    if (uint64_t n = c.requetes[s].load()) {
      snprintf(ligne, sizeof ligne, "etiquette_requests_total{status=\"%zu\"} %llu\n", s,
               static_cast<unsigned long long>(n));
      m += ligne;
    }
  m += "# HELP etiquette_tokens_total Tokens tagged, by the status of their request.\n"
       "# TYPE etiquette_tokens_total counter\n";
  for (size_t s = 100; s < c.jetons.size(); s++)
    if (c.requetes[s].load() != 0) {
      snprintf(ligne, sizeof ligne, "etiquette_tokens_total{status=\"%zu\"} %llu\n", s,
               static_cast<unsigned long long>(c.jetons[s].load()));
      m += ligne;
    }
  m += "# HELP etiquette_request_duration_seconds From a request's headers to its answer.\n"
       "# TYPE etiquette_request_duration_seconds histogram\n";
  uint64_t cumul = 0;
  for (size_t k = 0; k <= BORNES_LATENCE.size(); k++) {
    cumul += c.latence[k].load();
    if (k < BORNES_LATENCE.size())
      snprintf(ligne, sizeof ligne, "etiquette_request_duration_seconds_bucket{le=\"%g\"} %llu\n", BORNES_LATENCE[k],
               static_cast<unsigned long long>(cumul));
    else
      snprintf(ligne, sizeof ligne, "etiquette_request_duration_seconds_bucket{le=\"+Inf\"} %llu\n",
               static_cast<unsigned long long>(cumul));
    m += ligne;
  }
  snprintf(ligne, sizeof ligne, "etiquette_request_duration_seconds_sum %.6f\netiquette_request_duration_seconds_count %llu\n",
           static_cast<double>(c.latence_us.load()) / 1e6, static_cast<unsigned long long>(cumul));
  m += ligne;
  snprintf(ligne, sizeof ligne,
           "# HELP etiquette_requests_in_flight Requests being answered now.\n# TYPE etiquette_requests_in_flight gauge\n"
           "etiquette_requests_in_flight %lld\n",
           static_cast<long long>(c.en_cours.load()));
  m += ligne;
  snprintf(ligne, sizeof ligne,
           "# HELP etiquette_model_reloads_total Reloads of the model file asked by SIGHUP, by result.\n"
           "# TYPE etiquette_model_reloads_total counter\n"
           "etiquette_model_reloads_total{result=\"ok\"} %llu\netiquette_model_reloads_total{result=\"failed\"} %llu\n",
           static_cast<unsigned long long>(c.rechargements.load()),
           static_cast<unsigned long long>(c.rechargements_rates.load()));
  m += ligne;
  m += "# HELP etiquette_model_info The model in service (its payload's checksum).\n"
       "# TYPE etiquette_model_info gauge\netiquette_model_info{checksum=\"" + somme + "\"} 1\n";
  return m;
}

// The paths served, with the methods each takes.
const char *methodes_du_chemin(const std::string &chemin) {
  if (chemin == "/tag") return "POST";
  if (chemin == "/health" || chemin == "/version" || chemin == "/metrics") return "GET, HEAD";
  return nullptr;
}

// The library listens with a backlog of 5 connections: past it, under a burst of
// connections, the kernel drops them and clients wait a second to try again. The
// listening socket of this port is given the system's largest backlog instead.
void elargit_file_d_ecoute(int port) {
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr) return;
  while (struct dirent *e = readdir(d)) {
    int fd = atoi(e->d_name);
    int ecoute = 0;
    socklen_t l = sizeof ecoute;
    if (fd <= 2 || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &ecoute, &l) != 0 || !ecoute) continue;
    sockaddr_storage a{};
    socklen_t la = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &la) != 0) continue;
    int p = a.ss_family == AF_INET    ? ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port)
            : a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port)
                                      : -1;
    if (p == port) static_cast<void>(::listen(fd, SOMAXCONN));
  }
  closedir(d);
}

}  // namespace

bool lit_adresse(std::string_view texte, std::string *hote, int *port) {
  size_t deux_points;
  if (!texte.empty() && texte[0] == '[') {
    size_t fin = texte.find(']');
    if (fin == std::string_view::npos || fin + 1 >= texte.size() || texte[fin + 1] != ':') return false;
    *hote = std::string(texte.substr(1, fin - 1));
    deux_points = fin + 1;
  } else {
    deux_points = texte.rfind(':');
    if (deux_points == std::string_view::npos) return false;
    *hote = std::string(texte.substr(0, deux_points));
    if (hote->find(':') != std::string::npos) return false;  // IPv6 needs its brackets
  }
  std::string_view p = texte.substr(deux_points + 1);
  if (hote->empty() || p.empty() || p.size() > 5) return false;
  int n = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > 65535) return false;
  *port = n;
  return true;
}

int sert_http(const reglages_service &r, const fonctions_service &f) {
  // A client that goes away mid-answer is a failed write, not the end of the service.
  signal(SIGPIPE, SIG_IGN);
  sigset_t signaux;
  sigemptyset(&signaux);
  sigaddset(&signaux, SIGHUP);
  sigaddset(&signaux, SIGTERM);
  sigaddset(&signaux, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signaux, nullptr);

  compteurs c;
  places_fifo places(static_cast<uint64_t>(std::max(1, r.nb_fils)));
  std::atomic<size_t> en_attente{0};
  const auto delai = std::chrono::microseconds(static_cast<int64_t>(r.delai_lecture_s * 1e6));

  httplib::Server serveur;
  serveur.new_task_queue = [&] {
    return new file_connexions(static_cast<size_t>(std::max(1, r.nb_connexions)), r.max_attente);
  };
  serveur.set_read_timeout(delai);
  serveur.set_write_timeout(delai);
  serveur.set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(r.delai_lecture_s)));
  serveur.set_keep_alive_max_count(1000000);
  serveur.set_tcp_nodelay(true);
  serveur.set_payload_max_length(r.max_corps);

  serveur.set_pre_routing_handler([&](const httplib::Request &req, httplib::Response &res) {
    requete_du_fil = {horloge::now(), true, 0};
    c.en_cours++;
    // A body past the bound is refused on its announced length, before it is read.
    if (req.has_header("Content-Length")) {
      const std::string longueur = req.get_header_value("Content-Length");
      char *fin = nullptr;
      unsigned long long n = strtoull(longueur.c_str(), &fin, 10);
      if (longueur.empty() || *fin != '\0' || n > r.max_corps) {
        res.set_header("Connection", "close");
        repond(res, 413, "the body is larger than " + std::to_string(r.max_corps) + " bytes (--max-body)");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Expect: 100-continue is answered 413 at once for a body past the bound.
  serveur.set_expect_100_continue_handler([&](const httplib::Request &req, httplib::Response &res) {
    unsigned long long n = strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
    if (n > r.max_corps) {
      res.set_header("Connection", "close");
      repond(res, 413, "the body is larger than " + std::to_string(r.max_corps) + " bytes (--max-body)");
      return 413;
    }
    return 100;
  });

  // 404, 405 and the 503 of a flood are answered by handlers, once the library has read
  // the body, so that the connection can go on with its next request.
  auto refuse = [&](const httplib::Request &req, httplib::Response &res) {
    if (fil_de_debordement) {
      res.set_header("Retry-After", "1");
      repond(res, 503, "the service is busy: try again");
      return true;
    }
    const char *methodes = methodes_du_chemin(req.path);
    if (methodes == nullptr) {
      repond(res, 404, "no such path: " + visible(req.path) + " (POST /tag, GET /health, /version, /metrics)");
      return true;
    }
    const std::string &m = req.method;
    const bool permise = std::string(methodes) == "POST" ? m == "POST" : (m == "GET" || m == "HEAD");
    if (!permise) {
      res.set_header("Allow", methodes);
      repond(res, 405, visible(req.path) + " takes " + methodes);
      return true;
    }
    return false;
  };
  serveur.Post("/tag", [&](const httplib::Request &req, httplib::Response &res) {
    if (refuse(req, res)) return;
    if (en_attente.load() >= r.max_attente) {
      res.set_header("Retry-After", "1");
      repond(res, 503, "the service is busy: try again");
      return;
    }
    en_attente++;
    places.prend();
    en_attente--;
    requete_etiquetage q;
    q.corps = req.body;
    // The query's parameters in their order; a form-encoded body is text like any other.
    const size_t debut = req.target.find('?');
    if (debut != std::string::npos)
      httplib::detail::split(req.target.data() + debut + 1, req.target.data() + req.target.size(), '&',
                             [&](const char *b, const char *e) {
                               std::string paire(b, e);
                               size_t egal = paire.find('=');
                               std::string nom = paire.substr(0, egal);
                               std::string valeur = egal == std::string::npos ? "" : paire.substr(egal + 1);
                               q.parametres.emplace_back(httplib::detail::decode_url(nom, true),
                                                         httplib::detail::decode_url(valeur, true));
                             });
    reponse_etiquetage rep;
    try {
      rep = f.etiquette(q);
    } catch (...) {
      rep.statut = 500;
      rep.corps = "the request could not be tagged\n";
    }
    places.rend();
    requete_du_fil.jetons = rep.nb_jetons;
    res.status = rep.statut;
    res.set_content(std::move(rep.corps), rep.type.c_str());
  });
  serveur.Get("/health", [&](const httplib::Request &req, httplib::Response &res) {
    if (!refuse(req, res)) repond(res, 200, "ok");
  });
  serveur.Get("/version", [&](const httplib::Request &req, httplib::Response &res) {
    if (!refuse(req, res)) res.set_content(f.version(), "text/plain; charset=utf-8");
  });
  serveur.Get("/metrics", [&](const httplib::Request &req, httplib::Response &res) {
    if (!refuse(req, res)) res.set_content(metriques(c, f.somme_controle()), "text/plain; version=0.0.4; charset=utf-8");
  });
  auto ailleurs = [&](const httplib::Request &req, httplib::Response &res) { refuse(req, res); };
  serveur.Get(".*", ailleurs);
  serveur.Post(".*", ailleurs);
  serveur.Put(".*", ailleurs);
  serveur.Patch(".*", ailleurs);
  serveur.Delete(".*", ailleurs);
  serveur.Options(".*", ailleurs);
  serveur.set_error_handler([&](const httplib::Request &, httplib::Response &res) {
    if (res.body.empty()) repond(res, res.status, res.status == 400 ? "bad request" : "error " + std::to_string(res.status));
  });

  // Counted, and logged, once the answer is written (every answer, malformed requests too).
  serveur.set_logger([&](const httplib::Request &req, const httplib::Response &res) {
    requete_en_cours &q = requete_du_fil;
    double ms = 0;
    if (q.comptee) {
      ms = std::chrono::duration<double, std::milli>(horloge::now() - q.debut).count();
      c.en_cours--;
    }
    size_t statut = res.status >= 100 && res.status < 600 ? static_cast<size_t>(res.status) : 500;
    c.requetes[statut]++;
    c.jetons[statut] += q.jetons;
    size_t k = 0;
    while (k < BORNES_LATENCE.size() && ms / 1000.0 > BORNES_LATENCE[k]) k++;
    c.latence[k]++;
    c.latence_us += static_cast<uint64_t>(ms * 1000.0);
    if (!r.silencieux)
      ecrit_journal("%s %s %d %zu %llu %.3f", visible(req.method).c_str(), visible(req.path).c_str(), res.status,
                    res.body.size(), static_cast<unsigned long long>(q.jetons), ms);
    q = {};
  });

  int port = r.port;
  bool lie = port == 0 ? (port = serveur.bind_to_any_port(r.hote)) > 0 : serveur.bind_to_port(r.hote, port);
  if (!lie) {
    fprintf(stderr, "etiquette: cannot listen on %s:%d\n", r.hote.c_str(), r.port);
    pthread_sigmask(SIG_UNBLOCK, &signaux, nullptr);
    return 1;
  }
  elargit_file_d_ecoute(port);

  // The signals are taken by one thread of their own: a reload runs beside the requests,
  // and a stop lets the requests in flight end.
  std::atomic<bool> fini{false};
  std::thread fil_signaux([&] {
    for (;;) {
      int s = 0;
      if (sigwait(&signaux, &s) != 0) continue;
      if (fini.load()) return;
      if (s == SIGHUP) {
        std::string message;
        bool ok = f.recharge(&message);
        (ok ? c.rechargements : c.rechargements_rates)++;
        ecrit_journal("etiquette: %s", message.c_str());
        continue;
      }
      ecrit_journal("etiquette: %s: stopping, the requests in flight finish", s == SIGTERM ? "SIGTERM" : "SIGINT");
      fini = true;
      serveur.stop();
      // Past the bound, the run ends whatever is still in flight.
      std::thread([d = r.delai_arret_s] {
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(d * 1e6)));
        ecrit_journal("etiquette: requests still in flight after %g s: stopped", d);
        _exit(0);
      }).detach();
      return;
    }
  });
  ecrit_journal("etiquette: listening on %s:%d", r.hote.c_str(), port);
  serveur.listen_after_bind();
  if (!fini.exchange(true)) pthread_kill(fil_signaux.native_handle(), SIGHUP);
  fil_signaux.join();
  pthread_sigmask(SIG_UNBLOCK, &signaux, nullptr);
  ecrit_journal("etiquette: stopped");
  return 0;
}
