// The model file: one container for every model kind, its tables stored as named
// sections of bytes.
//
// Layout (every field little-endian, fixed width):
//   offset  size  field
//        0     8  magic "ETQMODL\x1a"
//        8     4  format version (u32, VERSION_FORMAT_MODELE when written)
//       12     4  number of sections S (u32)
//       16    16  program version, ASCII, NUL-padded ("etiqueteur 1.0")
//       32    16  model kind, ASCII, NUL-padded ("hmm2", "perceptron", ...)
//       48     8  payload size P in bytes (u64): the file is 64 + P bytes long
//       56     8  checksum of the payload (u64, somme_controle below)
//       64        payload: the section table, S entries of
//                   name       32 bytes, ASCII, NUL-padded, not empty
//                   offset      8 bytes (u64), from the start of the file, a multiple of 8
//                   size        8 bytes (u64)
//                 then the sections' bytes in table order, each padded with zero bytes
//                 to a multiple of 8, so that a section of u32, u64 or double values
//                 can be read in place.
// A reader refuses a file whose magic differs (foreign), whose format version is newer
// than its own, whose size differs from 64 + P (truncated or extended), whose checksum
// differs (corrupted), or whose table is malformed (sections overlapping, out of the file,
// not aligned, names repeated or empty). Values stored by the models are read in place:
// this library is for little-endian machines (checked at compile time).
#ifndef FICHIER_MODELE_H
#define FICHIER_MODELE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t VERSION_FORMAT_MODELE = 1;
// The project's version (CMake's project(), as a compile definition of every target):
// what --version, the C interface (etq_version) and each model file's header report.
#ifndef ETIQUETEUR_VERSION
#error "ETIQUETEUR_VERSION: the build defines it from the project's version"
#endif
inline constexpr const char *VERSION_PROGRAMME = "etiqueteur " ETIQUETEUR_VERSION;
inline constexpr size_t TAILLE_ENTETE_MODELE = 64;
inline constexpr size_t TAILLE_NOM_SECTION = 32;  // a name fills it, or ends at a NUL
inline constexpr size_t TAILLE_CHAMP_TEXTE = 16;  // program version and model kind
// The section, in a file of any kind, that says in one line of UTF-8 text what the model
// was learnt from (the corpus, its format, which sentences, how many); a file may lack it.
inline constexpr const char *SECTION_CORPUS = "corpus";

// The checksum of n bytes: a 64-bit mix of their little-endian 8-byte words (the last
// word zero-padded) and of n. Detects damage, not tampering.
uint64_t somme_controle(const void *octets, size_t n);

// The same checksum over bytes given in pieces, their whole count n known first: every
// piece but the last holds a multiple of 8 bytes. fin() is somme_controle of them all
// once n bytes were given.
class somme_controle_par_morceaux {
 public:
  explicit somme_controle_par_morceaux(size_t n);
  void ajoute(const void *octets, size_t n);
  uint64_t fin() const;

 private:
  uint64_t h_;
};

// Bytes built up field by field, little-endian: the contents of one section.
class tampon_modele {
 public:
  void u8(uint8_t v) { octets_.push_back(static_cast<char>(v)); }
  void u32(uint32_t v) { brut(&v, 4); }
  void u64(uint64_t v) { brut(&v, 8); }
  void i32(int32_t v) { brut(&v, 4); }
  void f64(double v) { brut(&v, 8); }
  void f32(float v) { brut(&v, 4); }
  void octets(const void *p, size_t n) { brut(p, n); }
  // A u32 length, then the bytes.
  void texte(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    brut(s.data(), s.size());
  }
  const std::string &contenu() const { return octets_; }
  std::string &contenu() { return octets_; }

 private:
  void brut(const void *p, size_t n) { octets_.append(static_cast<const char *>(p), n); }
  std::string octets_;
};

// Reads the fields of one section in order, bounds-checked: once a read would go past the
// end, that read and every later one return zeros (or an empty view) and ok() is false.
class lecteur_section {
 public:
  explicit lecteur_section(std::string_view octets) : octets_(octets) {}
  uint8_t u8() { return lit<uint8_t>(); }
  uint32_t u32() { return lit<uint32_t>(); }
  uint64_t u64() { return lit<uint64_t>(); }
  int32_t i32() { return lit<int32_t>(); }
  double f64() { return lit<double>(); }
  float f32() { return lit<float>(); }
  // n bytes as a view into the section.
  std::string_view octets(size_t n) {
    if (!ok_ || n > octets_.size() - pos_) {
      ok_ = false;
      return {};
    }
    std::string_view v = octets_.substr(pos_, n);
    pos_ += n;
    return v;
  }
  // A u32 length, then the bytes (as tampon_modele::texte writes them).
  std::string_view texte() { return octets(u32()); }
  bool ok() const { return ok_; }
  bool fini() const { return ok_ && pos_ == octets_.size(); }
  size_t reste() const { return ok_ ? octets_.size() - pos_ : 0; }

 private:
  template <typename T>
  T lit() {
    T v{};
    std::string_view o = octets(sizeof(T));
    if (ok_) std::memcpy(&v, o.data(), sizeof(T));
    return v;
  }
  std::string_view octets_;
  size_t pos_ = 0;
  bool ok_ = true;
};

struct section_modele {
  std::string nom;
  std::string octets;
};

// The bytes of a model file of kind type (1 to 16 bytes) holding the sections in their
// order (names of 1 to 32 bytes, no NUL, all different), into octets: "" on success, else
// what is wrong with the arguments.
std::string octets_fichier_modele(std::string_view type, const std::vector<section_modele> &sections,
                                  std::string &octets);

// Writes the model file at chemin into place (ecriture_en_place.h: a link followed, a
// regular file replaced whole by rename, so that a failure leaves the earlier file as it
// was, anything else written through): kind type (at most 16 bytes), the sections in
// their order (names not empty, at most 32 bytes, all different). Returns "" on success,
// else "PATH: what is wrong with the arguments" or "cannot open|create|write|replace
// PATH: reason".
std::string ecrit_fichier_modele(const std::string &chemin, std::string_view type,
                                 const std::vector<section_modele> &sections);

// The bytes of a loaded file, copied into memory of the process's own: whatever later
// happens to the file (rewritten in place, truncated), the model read from them stays.
class octets_modele {
 public:
  octets_modele() = default;
  octets_modele(octets_modele &&o) noexcept { *this = std::move(o); }
  octets_modele &operator=(octets_modele &&o) noexcept;
  ~octets_modele();
  // Room for n bytes, its contents undefined, starting on a page boundary (on a 2 MB one
  // for 2 MB and more, so that the kernel may back its tables with huge pages); the
  // earlier room is freed. Null when memory runs out.
  char *alloue(size_t n);
  const char *donnees() const { return base_; }

 private:
  char *base_ = nullptr;
  void *bloc_ = nullptr;
  size_t taille_bloc_ = 0;
};

// A header field or name of a model file for a message: between double quotes, each
// byte outside printable ASCII written \xHH and each backslash or double quote preceded
// by a backslash, so that a hostile file cannot drive the terminal.
std::string champ_visible(std::string_view s);

// A model file loaded whole, read into memory of its own (never mapped: a file rewritten
// in place would change or fault under a mapping). The sections are views into its
// bytes, owned by the object: each starts on an 8-byte boundary of memory.
struct fichier_modele {
  std::string chemin;
  uint32_t version_format = 0;
  std::string version_programme;
  std::string type;
  struct section {
    std::string nom;
    std::string_view octets;
  };
  std::vector<section> sections;
  // The section of that name, or nullptr.
  const section *trouve(std::string_view nom) const;

  octets_modele memoire;  // the whole file, 8-byte aligned
  size_t taille = 0;
};

// Loads the model file at chemin into modele: its bytes read into memory (a regular file
// in one read of its size and one byte more, so that a file that grows or shrinks while
// it is read is refused by the checks below). Returns "" on success, else a message that
// names the file and what is wrong ("PATH: not a model file of this program",
// "PATH: truncated model file: N bytes, M expected", "PATH: damaged model file: checksum
// mismatch", "PATH: model file format version N, newer than this program's M", "PATH:
// cannot open: reason", "PATH: out of memory for N bytes", ...; header fields quoted by
// champ_visible); modele is then left empty. The tools end with status 255.
std::string charge_fichier_modele(const std::string &chemin, fichier_modele &modele);

// The same checks on bytes held in memory (as the fuzz target and the loader use them);
// nom names them in messages. The bytes are copied into modele.memoire, which the
// sections view.
std::string lit_fichier_modele(std::string_view octets, const std::string &nom, fichier_modele &modele);

#endif
