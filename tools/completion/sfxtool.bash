# Bash completion for sfxtool: its commands, each command's options, the values of --method,
# --level and --for, and file names elsewhere (directories after -d and -C).
_sfxtool() {
  local cur prev command i
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="create bind add delete remark list test extract"

  command=
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return
  fi

  case $prev in
    --method) COMPREPLY=($(compgen -W "auto 2 10 11" -- "$cur")); return ;;
    --level) COMPREPLY=($(compgen -W "1 2 3" -- "$cur")); return ;;
    --for) COMPREPLY=($(compgen -W "linux dos windows" -- "$cur")); return ;;
    -J|--jobs|--name|--remark) return ;;
    -d|--directory|-C) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --exclude) return ;;
  esac

  local common="-q --quiet -v --verbose --help"
  local options
  case $command in
    create) options="--image --for --method --level --remark --remark-file --name --archive-only
                     --strict --force --map -n --dry-run --allow-empty -C --directory --exclude
                     -h --dereference -J --jobs" ;;
    bind) options="--image --for --name --strict --force" ;;
    add) options="--method --level --strict -C --directory --exclude -h --dereference
                  --drop-unknown -J --jobs" ;;
    delete) options="--drop-unknown" ;;
    remark) options="--file --remove --drop-unknown" ;;
    list) options="--json -1 --names --dos-names" ;;
    test) options="-J --jobs" ;;
    extract) options="-d --directory -j --flat --paths -L --lowercase --dos-names --overwrite
                      --skip-existing -p --to-stdout -J --jobs" ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options $common" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _sfxtool sfxtool
