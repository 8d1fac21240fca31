# Bash completion of etiquette, entraine, score and prepare_corpus: their options, the
# values of the options that take a choice, model names from `etiquette --models`, files.
# Installed as share/bash-completion/completions/NAME for each tool.

_etiquette_modeles() {
  local outil=etiquette
  [ -x "$(dirname -- "$1")/etiquette" ] && outil="$(dirname -- "$1")/etiquette"
  "$outil" --models 2>/dev/null | cut -f 1
}

_etiquette_outils() {
  local cur prev
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD - 1]}"
  local commande="${COMP_WORDS[0]}" options valeurs=
  case "${commande##*/}" in
    etiquette)
      options="--data --model --models --tokenized --input --format --column --offsets --tagset
               --probabilities --nbest --lexicon --threads --version --help"
      case "$prev" in
        --model) valeurs="$(_etiquette_modeles "$commande")" ;;
        --input) valeurs="text conllu" ;;
        --format) valeurs="inline columns json conllu" ;;
        --column) valeurs="upos xpos" ;;
        --tagset) valeurs="model universal" ;;
        --data) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --nbest | --threads) return ;;
      esac ;;
    entraine)
      options="--type --format --column --all --passes --seed --threads --reestimate --heldout
               --em-passes --update --help"
      case "$prev" in
        --type) valeurs="hmm2 perceptron" ;;
        --format) valeurs="brown slash tab conllu" ;;
        --column) valeurs="upos xpos" ;;
        --passes | --seed | --threads | --heldout | --em-passes) return ;;
      esac ;;
    score)
      options="--html --label --help"
      case "$prev" in --label) return ;; esac ;;
    prepare_corpus)
      options="--format --column --help"
      case "$prev" in
        --format) valeurs="brown slash tab conllu" ;;
        --column) valeurs="upos xpos" ;;
      esac ;;
  esac
  if [ -n "$valeurs" ]; then
    COMPREPLY=($(compgen -W "$valeurs" -- "$cur"))
    # A model may also be a file.
    [ "$prev" = --model ] && COMPREPLY+=($(compgen -f -- "$cur"))
  elif [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -o filenames -F _etiquette_outils etiquette entraine score prepare_corpus
