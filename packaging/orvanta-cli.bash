# bash completion for orvanta-cli
_orvanta_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="ports search update emergency fix-secondary inspect pack history keys"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            --trace) ((i++)) ;;
            -*) ;;
            *) command="${words[i]}"; break ;;
        esac
    done

    case "$prev" in
        --trace|-o)
            _filedir
            return ;;
        --images-to)
            _filedir -d
            return ;;
        --port)
            COMPREPLY=($(compgen -W "COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 COM9 COM10 COM11 COM12 COM13 COM14 COM15 COM16" -- "$cur"))
            return ;;
        --model)
            COMPREPLY=($(compgen -W "5120 5160 6160" -- "$cur"))
            return ;;
        --type|--main|--sec|--serial|--last|--station)
            return ;;
        --db)
            # A connection string, e.g. postgresql://orvanta_reader@central/orvanta (never a password)
            return ;;
    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --trace --help --version" -- "$cur"))
        return
    fi

    local options=""
    case "$command" in
        ports|keys) options="--json" ;;
        search|inspect) options="--json" ;;
        update) options="--port --all --allow-older --allow-reinstall --retries --json" ;;
        emergency) options="--model --port" ;;
        fix-secondary) options="--port" ;;
        pack) options="--type --main --sec --serial --pkware -o --images-to" ;;
        history) options="--db --db= --serial --station --last --json" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --trace" -- "$cur"))
        return
    fi
    case "$command" in
        search|update|fix-secondary|inspect) _filedir '@(ovf|OVF)' ;;
        pack) _filedir '@(hex|HEX)' ;;
    esac
} &&
    complete -F _orvanta_cli orvanta-cli
