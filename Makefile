# Set-up and everyday commands; see README.md.
BUILD_RELEASE := build/release
BUILD_TEST    := build/test
JOBS          ?= $(shell nproc)

.PHONY: help build test run tag deps clean fuzz install

# `make` alone lists the targets.
.DEFAULT_GOAL := help
help:
	@echo "make build        the release build: build/release/etiqueteur and tools/ (etiquette, entraine,"
	@echo "                  score, prepare_corpus), their man pages in build/release/man/man1/, and the"
	@echo "                  default models brown and brown-hmm2, learnt when missing or out of date"
	@echo "make install      make build, then install it under PREFIX (default /usr/local; docs/install.md)"
	@echo "make run          the seed program and three models on the Brown corpus's test text, their"
	@echo "                  scores and build/report.html (about 1 min; CORPUS=path for a corpus of one's own)"
	@echo "make tag          tag FILE (or standard input) with the model brown (MODEL_TAG=NAME|FILE for"
	@echo "                  another), after make build; OPTIONS=... go to etiquette"
	@echo "make test         the tests, under AddressSanitizer and UBSan (build/test)"
	@echo "make fuzz         the fuzz targets for FUZZ_SECONDS each (clang)"
	@echo "make deps         install what the build needs (Debian packages, tools/install_deps.sh)"
	@echo "make clean        remove build/"
	@echo "JOBS=N sets the build's parallel jobs (default: every core)."

# A make variable as one shell word, whatever it holds (blanks, quotes, ';', '$'): its
# text as given, between single quotes.
quote = '$(subst ','\'',$(value $(1)))'

deps:
	@bash tools/install_deps.sh

# The release build, then the default models brown and brown-hmm2 learnt into
# $(BUILD_RELEASE)/share/etiquette/models/ when missing or out of date (judged by content).
build: deps
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	bash tools/default_models.sh $(call quote,BUILD_RELEASE)

# Installs the release build with its default models under PREFIX (see docs/install.md).
PREFIX ?= /usr/local
install: build
	cmake --install $(call quote,BUILD_RELEASE) --prefix $(call quote,PREFIX)

test: deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DETIQUETEUR_SANITIZE=ON -DETIQUETEUR_TESTS=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)
	cd $(BUILD_TEST) && ctest --output-on-failure -j $(JOBS)

# Fetches and prepares data/ when a file is missing, tags the test text with the
# re-estimated model and with the model from counts, prints both scores and writes
# build/report.html. LOG=path also saves the main run's whole console output.
# CORPUS=path FORMAT=brown|slash|tab|conllu [COLUMN=upos|xpos] does the same on a corpus
# of one's own, prepared into build/corpus/NAME/ (data/ is left alone).
run: build
	LOG=$(call quote,LOG) CORPUS=$(call quote,CORPUS) FORMAT=$(call quote,FORMAT) COLUMN=$(call quote,COLUMN) \
	  bash tools/run_default.sh $(call quote,BUILD_RELEASE)

# Tags FILE (standard input when FILE is empty) with etiquette and the model MODEL_TAG (a
# name along the model path or a file; default: brown, the most accurate kind learnt from
# every sentence of the Brown corpus), after the build and its default models (learnt
# first when missing or out of date); OPTIONS are passed on (--format json, --tokenized).
# Only the tagged text goes to standard output.
MODEL_TAG ?= brown
tag: deps
	@cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
	@cmake --build $(BUILD_RELEASE) -j $(JOBS) >&2
	@bash tools/default_models.sh $(call quote,BUILD_RELEASE) >&2
	@$(call quote,BUILD_RELEASE)/tools/etiquette --model $(call quote,MODEL_TAG) $(OPTIONS) $(if $(value FILE),-- $(call quote,FILE))

# Builds the fuzz targets with clang (own build folder) and runs each for
# FUZZ_SECONDS seconds on a copy of its seed corpus; fails on any finding.
FUZZ_SECONDS ?= 60
fuzz:
	@bash tools/install_deps.sh fuzz
	cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/fuzz -j $(JOBS)
	bash fuzz/run_fuzz.sh build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
