# profile FILE ENTRY=VALUE...: a settings profile (.qzs) of those entries,
# written as the program stores one; shared by the command-line tests and
# the before-and-after script in bench/.
profile() {
    local file=$1 line=""
    shift
    for kv in "$@"; do line+="<${kv%%=*}>${kv#*=}</${kv%%=*}>"; done
    printf '%s\r\n' '<?xml version="1.0" ?>' '<!-- Folioscale 3 Settings -->' '<DOCUMENT><folioscale3>' \
        "$line" '</folioscale3></DOCUMENT>' >"$file"
}
