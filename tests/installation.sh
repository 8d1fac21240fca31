#!/usr/bin/env bash
# The installation, used as a consumer uses it once the clone is gone:
#   installation.sh BUILD_DIR SOURCE_DIR FIXTURES_DIR [SANITIZER_FLAGS]
# installs BUILD_DIR into a scratch prefix (stripped: debugging information names the build
# by design), moves that prefix elsewhere, checks that no installed file names the build or
# the sources (in ELF files, the sanitizers' source locations aside: paths of source files),
# then,
# with the source tree and the build hidden (a mount namespace of this test only, where
# the system allows one: the build the test runs from is left alone), runs the installed
# tools with a model put into the installation's share/etiquette/models, builds and runs a
# C program with `pkg-config --cflags --libs etiquette` and a C++ program with
# find_package(etiquette), and checks the version that each reports. SANITIZER_FLAGS: the
# flags the build was compiled with, given to the consumers too.
set -euo pipefail
build="$(cd "${1:?usage: installation.sh BUILD_DIR SOURCE_DIR FIXTURES_DIR [SANITIZER_FLAGS]}" && pwd -P)"
sources="$(cd "$2" && pwd -P)"
fixtures="$(cd "$3" && pwd -P)"
drapeaux="${4:-}"
travail="$(cd "$(mktemp -d)" && pwd -P)"
trap 'rm -rf "$travail"' EXIT
version="$(sed -n 's/^project(etiqueteur VERSION \([0-9.]*\).*/\1/p' "$sources/CMakeLists.txt")"
[ -n "$version" ] || { echo "no version in $sources/CMakeLists.txt"; exit 1; }

cmake --install "$build" --prefix "$travail/premier" --strip > "$travail/install.log" 2>&1 ||
  { cat "$travail/install.log"; exit 1; }
mv "$travail/premier" "$travail/prefixe"
p="$travail/prefixe"
for f in bin/etiquette bin/entraine bin/score bin/prepare_corpus include/etiquette.h lib/pkgconfig/etiquette.pc \
         lib/cmake/etiquette/etiquetteConfig.cmake lib/cmake/etiquette/etiquetteConfigVersion.cmake \
         share/bash-completion/completions/etiquette; do
  [ -e "$p/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ "$(readlink "$p/lib/libetiquette.so")" = "libetiquette.so.${version%%.*}" ] || { ls -l "$p/lib"; exit 1; }
readelf -d "$p/lib/libetiquette.so" | grep -q "SONAME.*\[libetiquette.so.${version%%.*}\]"
# Every default model and man page the build holds is installed as it is.
for m in "$build"/share/etiquette/models/*.model "$build"/man/man1/*.1; do
  [ -e "$m" ] || continue
  case "$m" in *.1) cmp "$m" "$p/share/man/man1/$(basename "$m")" ;; *) cmp "$m" "$p/share/etiquette/models/$(basename "$m")" ;; esac
done

# Nothing installed names the build or the sources.
while IFS= read -r -d '' f; do
  if head -c 4 "$f" | grep -q "ELF"; then
    dynamique="$(readelf -d "$f")"
    grep -q 'R.*PATH' <<< "$dynamique" && { grep -q 'RUNPATH.*\[\$ORIGIN/../lib\]' <<< "$dynamique" ||
      { echo "$f: $(grep 'R.*PATH' <<< "$dynamique")"; exit 1; }; }
    contenu="$dynamique
$(strings -a "$f" | grep -vE '^/[^ ]*\.(cpp|h)$' || true)"
  else
    contenu="$(cat "$f")"
  fi
  for chemin in "$build" "$sources"; do
    if grep -qF "$chemin" <<< "$contenu"; then echo "$f names $chemin"; exit 1; fi
  done
done < <(find "$p" -type f -print0)
echo "installed and moved: nothing names $build or $sources"

# The rest runs with only the installation: a fixture model installed as brown (in place
# of the build's, if any), the consumers' sources written here.
"$p/bin/entraine" --type hmm2 --all --format slash "$fixtures/corpus_formats/mini.slash" "$p/share/etiquette/models/brown.model" \
  > /dev/null
mkdir -p "$travail/c" "$travail/cpp"
cat > "$travail/c/consommateur.c" <<'EOF'
#include <etiquette.h>
#include <stdio.h>
#include <string.h>

/* The version, then the tokens of argv tagged with the default model, one "word/TAG". */
int main(int argc, char **argv) {
  etq_modele *m = NULL;
  etq_espace *e = NULL;
  etq_erreur err;
  int codes[64];
  printf("%s\n", etq_version());
  if (etq_charge_modele_nomme(NULL, &m, &err) != ETQ_OK || etq_nouvel_espace(&e, &err) != ETQ_OK) {
    fprintf(stderr, "%s\n", err.message);
    return 1;
  }
  if (argc - 1 > 64 || etq_etiquette_phrase(m, e, (const char *const *)argv + 1, (size_t)(argc - 1), codes, NULL, &err) != ETQ_OK)
    return 1;
  for (int i = 1; i < argc; i++) printf("%s%s/%s", i > 1 ? " " : "", argv[i], etq_nom_tag(m, codes[i - 1]));
  printf("\n");
  etq_libere_espace(e);
  etq_libere_modele(m);
  return 0;
}
EOF
cat > "$travail/cpp/consommateur.cpp" <<'EOF'
#include <etiquette.h>

#include <iostream>
#include <string>

// The version, and whether a missing model is refused with its message.
int main() {
  etq_modele *m = nullptr;
  etq_erreur err;
  std::cout << etq_version() << "\n";
  if (etq_charge_modele_nomme("no-such-model", &m, &err) != ETQ_FICHIER_ABSENT || m != nullptr) return 1;
  const std::string message = err.message;
  std::cout << message.substr(0, message.find(" (")) << "\n";
  return 0;
}
EOF
cat > "$travail/cpp/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(consommateur LANGUAGES CXX)
find_package(etiquette $version REQUIRED)
add_executable(consommateur consommateur.cpp)
target_compile_options(consommateur PRIVATE $drapeaux)
target_link_options(consommateur PRIVATE $drapeaux)
target_link_libraries(consommateur PRIVATE etiquette::etiquette)
EOF
cat > "$travail/cpp/CMakeLists-trop-recente.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(consommateur LANGUAGES CXX)
find_package(etiquette $((${version%%.*} + 1)) REQUIRED)
EOF

cat > "$travail/sans-clone.sh" <<EOF
set -euo pipefail
p="$p"; travail="$travail"; version="$version"; drapeaux="$drapeaux"
EOF
cat >> "$travail/sans-clone.sh" <<'EOF'
export PATH="$p/bin:$PATH"
unset ETIQUETTE_MODELS
# The tools: their version, the default model found in the installation, --models.
for outil in etiquette entraine score prepare_corpus; do
  [ "$("$outil" --version | head -n 1)" = "$outil (etiqueteur $version)" ] || { "$outil" --version; exit 1; }
done
[ "$(echo "The dog barks ." | etiquette)" = "$(echo "The dog barks ." | etiquette --model "$p/share/etiquette/models/brown.model")" ]
echo "The dog barks ." | etiquette | grep -q "^The/AT dog/NN"
[ "$(etiquette --models | grep "^brown	" | cut -f 1,2,4)" = "brown	hmm2	$p/share/etiquette/models/brown.model" ] ||
  { etiquette --models; exit 1; }
# Bash completion: options, values, and the model names that etiquette --models lists.
completion() {  # the words of a command line, the last one being completed
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _etiquette_outils; echo "${COMPREPLY[*]}"' \
    -- "$p/share/bash-completion/completions/etiquette" "$@"
}
[ "$(completion etiquette --mod)" = "--model --models" ] || { completion etiquette --mod; exit 1; }
[ "$(completion entraine --type p)" = "perceptron" ]
[ "$(cd "$travail" && completion "$p/bin/etiquette" --model br)" = "brown" ] || { completion etiquette --model br; exit 1; }
# The C consumer through pkg-config, the C++ one through find_package.
export PKG_CONFIG_PATH="$p/lib/pkgconfig"
[ "$(pkg-config --modversion etiquette)" = "$version" ]
# shellcheck disable=SC2046,SC2086
gcc -std=c99 -Wall -Wextra -Werror $drapeaux "$travail/c/consommateur.c" -o "$travail/c/consommateur" \
  $(pkg-config --cflags --libs etiquette) -Wl,-rpath,"$(pkg-config --variable=libdir etiquette)"
[ "$("$travail/c/consommateur" The dog barks .)" = "$version
$(echo "The dog barks ." | etiquette --tokenized)" ]
cmake -S "$travail/cpp" -B "$travail/cpp/build" -G Ninja -DCMAKE_PREFIX_PATH="$p" > "$travail/cpp/configure.log" 2>&1 ||
  { cat "$travail/cpp/configure.log"; exit 1; }
cmake --build "$travail/cpp/build" > "$travail/cpp/build.log" 2>&1 || { cat "$travail/cpp/build.log"; exit 1; }
[ "$("$travail/cpp/build/consommateur")" = "$version
no model named no-such-model" ]
mkdir -p "$travail/recente" && cp "$travail/cpp/CMakeLists-trop-recente.txt" "$travail/recente/CMakeLists.txt"
if cmake -S "$travail/recente" -B "$travail/recente/build" -DCMAKE_PREFIX_PATH="$p" > /dev/null 2>&1; then
  echo "find_package(etiquette) accepted a newer major version"; exit 1
fi
# Without a model: a message saying how to get one, status 1.
rm "$p/share/etiquette/models/brown.model"
statut=0; echo "dog" | etiquette > "$travail/sortie" 2> "$travail/erreurs" || statut=$?
[ "$statut" = 1 ] && [ ! -s "$travail/sortie" ] && grep -q "no model named brown" "$travail/erreurs"
echo "the installed tools, a C consumer (pkg-config) and a C++ consumer (find_package) work"
EOF

# The sources and the build hidden under empty folders, in a mount namespace of this test.
if unshare --mount --propagation private true 2> /dev/null; then
  unshare --mount --propagation private bash -c '
    mount -t tmpfs none "$1" && { [ "$2" != "${2#"$1"/}" ] || mount -t tmpfs none "$2"; } &&
    [ ! -e "$1/CMakeLists.txt" ] && [ ! -e "$2/CMakeCache.txt" ] && echo "sources and build hidden" &&
    bash "$3"' -- "$sources" "$build" "$travail/sans-clone.sh"
else
  echo "no mount namespace here: the sources and the build stay visible"
  bash "$travail/sans-clone.sh"
fi
