// The model file container: see fichier_modele.h for the layout.
#include "fichier_modele.h"

#include "ecriture_en_place.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <set>

// Packs named byte sections into one file image and reads such an image back, refusing whatever
// does not hold together. Writing goes through octets_fichier_modele, which checks the names
// before assemble lays out header, section table and 8-byte-aligned contents. Both ways of
// reading, from bytes in memory or from a path, first fill modele.memoire, then run verifie over
// it, and termine empties the model if a check failed. The sections handed out are views into that
// memory, so they live no longer than the model's block. Errors travel as strings, empty meaning
// success.
static_assert(std::endian::native == std::endian::little, "the model file is read in place: little-endian only");

static const char MAGIE[8] = {'E', 'T', 'Q', 'M', 'O', 'D', 'L', '\x1a'};

static const uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full;

// The total length goes into the starting state, so that two inputs differing only by trailing
// zero bytes, which the padding in ajoute would make alike, start from different states. n must
// therefore be the length of all the pieces together, known before the first one.
somme_controle_par_morceaux::somme_controle_par_morceaux(size_t n) : h_(0x27D4EB2F165667C5ull ^ (n * P1)) {}

void somme_controle_par_morceaux::ajoute(const void *octets, size_t n) {
  const unsigned char *p = static_cast<const unsigned char *>(octets);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h_ = std::rotl(h_ ^ (w * P2), 31) * P1;
  }
  // A tail of 1 to 7 bytes is padded with zeros into a full word: 13 bytes make one whole word and
  // one holding 5 bytes. Every piece but the last must thus be a multiple of 8 long, or the sum
  // differs from that of the same bytes given at once.
  if (i < n) {
    uint64_t w = 0;
    std::memcpy(&w, p + i, n - i);
    h_ = std::rotl(h_ ^ (w * P2), 31) * P1;
  }
}

uint64_t somme_controle_par_morceaux::fin() const {
  uint64_t h = h_;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  return h;
}

uint64_t somme_controle(const void *octets, size_t n) {
  somme_controle_par_morceaux s(n);
  s.ajoute(octets, n);
  return s.fin();
}

static uint64_t lit_u64(const char *p) {
  // Copied rather than read through a cast pointer, which would need p aligned for the type.
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

static uint32_t lit_u32(const char *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A NUL-padded field as a string (up to its first NUL).
static std::string champ_texte(const char *p, size_t n) {
  // The bound is tested before the byte, since a field filled to its last byte has no NUL to stop
  // at.
  size_t l = 0;
  while (l < n && p[l] != '\0') l++;
  return std::string(p, l);
}

// A whole number in decimal, however large (a size read from a file plus the header's).
static std::string decimal(unsigned __int128 v) {
  std::string s;
  // The body runs once even for 0, which gives "0" and not an empty string.
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

// The next multiple of 8, or n itself when it is one: 13 gives 16, 16 stays 16, 0 stays 0.
static size_t arrondi8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Reads errno, so callers build the message before close(), which may overwrite it.
static std::string erreur_systeme(const std::string &chemin, const char *quoi) {
  return chemin + ": " + quoi + ": " + std::strerror(errno);
}

octets_modele &octets_modele::operator=(octets_modele &&o) noexcept {
  if (this != &o) {
    // The old block is unmapped first, and o is left with none so that its destructor does not
    // unmap the block just taken over. The base address does not change, so views into the block
    // stay valid across a move.
    if (bloc_ != nullptr) munmap(bloc_, taille_bloc_);
    base_ = o.base_;
    bloc_ = o.bloc_;
    taille_bloc_ = o.taille_bloc_;
    o.base_ = nullptr;
    o.bloc_ = nullptr;
    o.taille_bloc_ = 0;
  }
  return *this;
}

octets_modele::~octets_modele() {
  if (bloc_ != nullptr) munmap(bloc_, taille_bloc_);
}

char *octets_modele::alloue(size_t n) {
  *this = octets_modele();
  // Anonymous pages, taken from the kernel only as they are written: the room asked for
  // a stream (its bound) costs what is read, not what is asked.
  const size_t page = size_t{1} << 21, alignement = n >= page ? page : 1;
  // Keeps the sum below from wrapping round to a small size.
  if (n > SIZE_MAX - 2 * page) return nullptr;
  // The extra byte keeps the length above zero, which mmap refuses, and leaves a zero byte after
  // the n asked for. The extra 2 MB for large blocks is the room that rounding the base up may
  // use.
  const size_t taille = n + 1 + (alignement > 1 ? alignement : 0);
  void *p = mmap(nullptr, taille, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  bloc_ = p;
  taille_bloc_ = taille;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  // Moves up to the next 2 MB boundary, by less than 2 MB: 0x201000 becomes 0x400000. base_ may
  // then differ from bloc_, which is why bloc_ is kept for munmap.
  base_ = reinterpret_cast<char *>((a + alignement - 1) & ~(alignement - 1));
  // Huge pages: a fault per 2 MB instead of per 4 KB as the bytes are read in. Advice
  // only; a refusal changes nothing.
  if (alignement > 1) static_cast<void>(madvise(base_, n & ~(page - 1), MADV_HUGEPAGE));
  return base_;
}

std::string champ_visible(std::string_view s) {
  static const char CHIFFRES[] = "0123456789abcdef";
  std::string v = "\"";
  // Taken as unsigned, so that bytes from 0x80 up fall in the escaped branch and index CHIFFRES
  // within its 16 digits: 0xe9 gives \xe9.
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      v += '\\';
      v += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      v += static_cast<char>(c);
    } else {
      v += "\\x";
      v += CHIFFRES[c >> 4];
      v += CHIFFRES[c & 15];
    }
  }
  return v + '"';
}

// The pointer leads into the sections vector and holds only as long as that vector is unchanged;
// null when no section has that name.
const fichier_modele::section *fichier_modele::trouve(std::string_view nom) const {
  for (const section &s : sections)
    if (s.nom == nom) return &s;
  return nullptr;
}

// Builds the whole file in memory.
static std::string assemble(std::string_view type, const std::vector<section_modele> &sections) {
  size_t table = sections.size() * (TAILLE_NOM_SECTION + 16);
  size_t debut = TAILLE_ENTETE_MODELE + table;  // a multiple of 8
  size_t total = debut;
  for (const section_modele &s : sections) total += arrondi8(s.octets.size());
  // Starting from zeros supplies the NULs after short names and the padding between sections.
  // Sections of 5 and 16 bytes start at debut and debut + 8, for a total of debut + 24.
  std::string f(total, '\0');
  std::memcpy(&f[0], MAGIE, 8);
  uint32_t version = VERSION_FORMAT_MODELE, nombre = static_cast<uint32_t>(sections.size());
  std::memcpy(&f[8], &version, 4);
  std::memcpy(&f[12], &nombre, 4);
  std::memcpy(&f[16], VERSION_PROGRAMME, std::strlen(VERSION_PROGRAMME));
  std::memcpy(&f[32], type.data(), type.size());
  uint64_t charge = total - TAILLE_ENTETE_MODELE;
  std::memcpy(&f[48], &charge, 8);
  size_t position = debut, entree = TAILLE_ENTETE_MODELE;
  for (const section_modele &s : sections) {
    std::memcpy(&f[entree], s.nom.data(), s.nom.size());
    uint64_t offset = position, taille = s.octets.size();
    std::memcpy(&f[entree + TAILLE_NOM_SECTION], &offset, 8);
    std::memcpy(&f[entree + TAILLE_NOM_SECTION + 8], &taille, 8);
    if (taille > 0) std::memcpy(&f[position], s.octets.data(), taille);
    entree += TAILLE_NOM_SECTION + 16;
    position += arrondi8(taille);
  }
  // Summed once everything after the header is in place: the table, contents and padding are
  // covered, the header's own fields are not.
  uint64_t somme = somme_controle(f.data() + TAILLE_ENTETE_MODELE, charge);
  std::memcpy(&f[56], &somme, 8);
  return f;
}

std::string octets_fichier_modele(std::string_view type, const std::vector<section_modele> &sections,
                                  std::string &octets) {
  // assemble copies the kind and the names without any bound, so these checks are what keeps them
  // inside their fields. A NUL is refused because reading back stops at the first one.
  if (type.empty() || type.size() > TAILLE_CHAMP_TEXTE || type.find('\0') != std::string_view::npos)
    return "model kind must hold 1 to 16 bytes and no NUL";
  std::set<std::string_view> noms;
  for (const section_modele &s : sections) {
    if (s.nom.empty() || s.nom.size() > TAILLE_NOM_SECTION || s.nom.find('\0') != std::string::npos)
      return "section name must hold 1 to 32 bytes and no NUL";
    if (!noms.insert(s.nom).second) return "section " + s.nom + " given twice";
  }
  octets = assemble(type, sections);
  return "";
}

std::string ecrit_fichier_modele(const std::string &chemin, std::string_view type,
                                 const std::vector<section_modele> &sections) {
  std::string octets;
  std::string refus = octets_fichier_modele(type, sections, octets);
  if (!refus.empty()) return chemin + ": " + refus;

  echec_ecriture e = ecrit_en_place(chemin, octets);
  return e ? e.message() : "";
}

// Checks the n bytes of modele.memoire and fills the rest of modele from them.
static std::string verifie(size_t n, const std::string &nom, fichier_modele &modele) {
  const char *p = modele.memoire.donnees();
  // The order of the checks matters: each one makes the reads of the next possible. The version
  // comes before the other fields, so that a newer format is reported as such and not as damage.
  if (n < 8 || std::memcmp(p, MAGIE, 8) != 0) return nom + ": not a model file of this program";
  if (n < TAILLE_ENTETE_MODELE)
    return nom + ": truncated model file: " + std::to_string(n) + " bytes, the header alone needs " +
           std::to_string(TAILLE_ENTETE_MODELE);
  uint32_t version = lit_u32(p + 8);
  if (version > VERSION_FORMAT_MODELE)
    return nom + ": model file format version " + std::to_string(version) + ", newer than this program's " +
           std::to_string(VERSION_FORMAT_MODELE) + " (written by " + champ_visible(champ_texte(p + 16, TAILLE_CHAMP_TEXTE)) +
           ")";
  if (version == 0) return nom + ": damaged model file: format version 0";
  uint64_t charge = lit_u64(p + 48);
  // The subtraction cannot wrap, n being at least the header's size here. Too few bytes is called
  // truncated, too many damaged.
  if (charge != n - TAILLE_ENTETE_MODELE) {
    const char *quoi = charge > n - TAILLE_ENTETE_MODELE ? ": truncated model file: " : ": damaged model file: ";
    return nom + quoi + std::to_string(n) + " bytes, " + decimal(static_cast<unsigned __int128>(charge) + TAILLE_ENTETE_MODELE) +
           " expected";
  }
  if (somme_controle(p + TAILLE_ENTETE_MODELE, charge) != lit_u64(p + 56))
    return nom + ": damaged model file: checksum mismatch";
  uint32_t nombre = lit_u32(p + 12);
  const size_t entree = TAILLE_NOM_SECTION + 16;
  // Divided rather than multiplied, so that a huge count cannot overflow; past this point every
  // table entry lies within the file.
  if (nombre > charge / entree) return nom + ": damaged model file: section table past the end";
  // The sections follow the table in order, aligned, without overlap.
  size_t suivant = TAILLE_ENTETE_MODELE + nombre * entree;
  std::set<std::string> noms;
  std::vector<fichier_modele::section> sections;
  for (uint32_t i = 0; i < nombre; i++) {
    const char *e = p + TAILLE_ENTETE_MODELE + i * entree;
    std::string nom_section = champ_texte(e, TAILLE_NOM_SECTION);
    uint64_t debut = lit_u64(e + TAILLE_NOM_SECTION), taille = lit_u64(e + TAILLE_NOM_SECTION + 8);
    if (nom_section.empty()) return nom + ": damaged model file: section " + std::to_string(i) + " has no name";
    if (!noms.insert(nom_section).second)
      return nom + ": damaged model file: section " + champ_visible(nom_section) + " given twice";
    // debut > n is tested before n - debut, which would otherwise wrap. Gaps are accepted, as the
    // padding leaves them, and an empty section may start exactly at the end.
    if (debut % 8 != 0 || debut < suivant || debut > n || taille > n - debut)
      return nom + ": damaged model file: section " + champ_visible(nom_section) + " out of place";
    suivant = debut + taille;
    sections.push_back({nom_section, std::string_view(p + debut, taille)});
  }
  // The descriptive fields are filled only once every section has passed.
  modele.taille = n;
  modele.chemin = nom;
  modele.version_format = version;
  modele.version_programme = champ_texte(p + 16, TAILLE_CHAMP_TEXTE);
  modele.type = champ_texte(p + 32, TAILLE_CHAMP_TEXTE);
  modele.sections = std::move(sections);
  return "";
}

static std::string termine(std::string erreur, fichier_modele &modele) {
  if (!erreur.empty()) modele = fichier_modele();
  return erreur;
}

// The refusal of room that cannot be had.
static std::string sans_memoire(const std::string &chemin, size_t n) {
  return chemin + ": out of memory for " + std::to_string(n) + " bytes";
}

std::string lit_fichier_modele(std::string_view octets, const std::string &nom, fichier_modele &modele) {
  // Releases what modele held before octets is copied, so octets must not be a view into that same
  // model.
  modele = fichier_modele();
  char *p = modele.memoire.alloue(octets.size());
  if (p == nullptr) return sans_memoire(nom, octets.size());
  if (!octets.empty()) std::memcpy(p, octets.data(), octets.size());
  return termine(verifie(octets.size(), nom, modele), modele);
}

// Reads up to n bytes into p; the count read, or -1 on a read error.
static long long lit_jusqua(int fd, char *p, size_t n) {
  size_t lu = 0;
  while (lu < n) {
    // A pipe may deliver fewer bytes than asked, hence the loop: a count below n means the end was
    // reached.
    ssize_t r = read(fd, p + lu, n - lu);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    lu += static_cast<size_t>(r);
  }
  return static_cast<long long>(lu);
}

std::string charge_fichier_modele(const std::string &chemin, fichier_modele &modele) {
  modele = fichier_modele();
  int fd = open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return erreur_systeme(chemin, "cannot open");
  struct stat st;
  if (fstat(fd, &st) != 0) {
    std::string e = erreur_systeme(chemin, "cannot open");
    close(fd);
    return e;
  }
  char entete[TAILLE_ENTETE_MODELE];
  long long lu = lit_jusqua(fd, entete, sizeof entete);
  if (lu < 0) {
    std::string e = erreur_systeme(chemin, "read error");
    close(fd);
    return e;
  }
  // The header gives the size: the bytes announced and one more, to see whether the file
  // goes on (or grew since it was written). A regular file's size bounds the room, a
  // stream's a fixed bound, whatever the header claims, so that /dev/zero or a lying
  // header cost nothing.
  size_t total = static_cast<size_t>(lu);
  if (total == TAILLE_ENTETE_MODELE && std::memcmp(entete, MAGIE, 8) == 0) {
    uint64_t charge = lit_u64(entete + 48);
    uint64_t plafond = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : (uint64_t{1} << 30);
    // If 100 bytes are announced, 101 are asked for: getting 100 fits, getting 101 makes verifie
    // see a length that disagrees with the header. When the bound cuts a larger claim, verifie
    // reports a truncated file.
    uint64_t voulu = (charge < plafond ? charge : plafond) + 1;
    char *p = modele.memoire.alloue(TAILLE_ENTETE_MODELE + voulu);
    if (p == nullptr) {
      close(fd);
      return sans_memoire(chemin, TAILLE_ENTETE_MODELE + voulu);
    }
    std::memcpy(p, entete, TAILLE_ENTETE_MODELE);
    long long reste = lit_jusqua(fd, p + TAILLE_ENTETE_MODELE, voulu);
    if (reste < 0) {
      std::string e = erreur_systeme(chemin, "read error");
      close(fd);
      modele = fichier_modele();
      return e;
    }
    total += static_cast<size_t>(reste);
  } else {
    // A short file or one without the magic is still handed to verifie, which words the refusal;
    // an empty one gets a block too, thanks to the extra byte of alloue.
    char *p = modele.memoire.alloue(total);
    if (p == nullptr) {
      close(fd);
      return sans_memoire(chemin, total);
    }
    std::memcpy(p, entete, total);
  }
  close(fd);
  return termine(verifie(total, chemin, modele), modele);
}
