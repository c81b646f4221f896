# SPDX-License-Identifier: MIT
# Bash completion for rovuzozivoze-cli and rovuzozivoze-server: commands,
# options (each command's own), --fault modes, files for --journal and
# --port-file, host names for --host, and the command after --exec --.
# Installed as share/bash-completion/completions/rovuzozivoze-cli and
# .../rovuzozivoze-server, which bash-completion loads on first use; it also
# works sourced on its own, without bash-completion (no file or host names
# then). tools/tests/completion_test.cpp keeps the lists in step with --help.

# The words so far and the one being completed, with bash-completion's
# handling of "--opt=value" when it is there.
_rovuzozivoze_words() {
    if declare -F _init_completion >/dev/null; then
        _init_completion -s || return 1
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        split=false
        if [[ $cur == --*=* ]]; then
            prev=${cur%%=*}
            cur=${cur#*=}
            split=true
        fi
    fi
    return 0
}

# Files, through bash-completion's _filedir when it is there.
_rovuzozivoze_files() {
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

_rovuzozivoze_cli() {
    local cur prev words cword split
    _rovuzozivoze_words || return

    local address='--host --port -4 -6 --timeout --json --help'
    local texts='--text1 --text2 --text3 --byte1 --byte2'
    local bench='--concurrency --duration --requests --pause --json --host --port -4 -6 --timeout --help'

    case $prev in
        --host)
            if declare -F _known_hosts_real >/dev/null; then _known_hosts_real -- "$cur"; fi
            return ;;
        --port | --timeout | --text1 | --text2 | --text3 | --byte1 | --byte2 | --remote | --concurrency | \
            --duration | --requests | --pause)
            return ;;
    esac
    $split && return

    # The command: the first word after the program's name.
    local command='' sub='' i
    for ((i = 1; i < cword; i++)); do
        if [[ -z $command ]]; then
            command=${words[i]}
        elif [[ $command == bench && -z $sub && ${words[i]} != -* ]]; then
            sub=${words[i]}
        fi
    done

    # Names where a command goes; else options, only where one is being
    # typed (the values between them are the user's own).
    local offer
    case $command in
        '') offer='remote-req test-send diagnose bench help version --help --version' ;;
        help) ((cword == 2)) && offer='remote-req test-send diagnose bench' ;;
        bench) [[ -z $sub ]] && offer='remote-req test-send --help' ;;
    esac
    if [[ -z $offer ]]; then
        [[ $cur == -* ]] || return
        case $command in
            remote-req) offer="$address $texts" ;;
            test-send) offer=$address ;;
            diagnose) offer="$address --remote $texts" ;;
            bench) offer=$bench; [[ $sub == remote-req ]] && offer="$bench $texts" ;;
            *) return ;;
        esac
    fi
    mapfile -t COMPREPLY < <(compgen -W "$offer" -- "$cur")
}

_rovuzozivoze_server() {
    local cur prev words cword split
    _rovuzozivoze_words || return

    # After "--exec --" the words are a command of its own.
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            if declare -F _command_offset >/dev/null; then
                _command_offset $((i + 1))
            else
                mapfile -t COMPREPLY < <(compgen -c -- "$cur")
            fi
            return
        fi
    done

    case $prev in
        --fault)
            mapfile -t COMPREPLY < <(compgen -W 'silent close header-only reset split zero-body long-body trailing slow:' -- "$cur")
            # slow:MS wants its milliseconds right after the colon.
            [[ ${COMPREPLY[*]} == slow: ]] && compopt -o nospace 2>/dev/null
            return ;;
        --journal | --port-file)
            _rovuzozivoze_files
            return ;;
        --listen)
            if declare -F _known_hosts_real >/dev/null; then _known_hosts_real -- "$cur"; fi
            return ;;
        --port | --value | --read-limit)
            return ;;
    esac
    $split && return

    local offer='--listen --port --value --refuse --fault --read-limit --log-frames --journal --port-file --exec --help --version'
    # --exec comes with "--" and the command.
    [[ $prev == --exec ]] && offer=--
    mapfile -t COMPREPLY < <(compgen -W "$offer" -- "$cur")
}

complete -F _rovuzozivoze_cli rovuzozivoze-cli
complete -F _rovuzozivoze_server rovuzozivoze-server
