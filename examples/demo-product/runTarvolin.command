#!/bin/bash
# A stand-in for the Tarvolin service: it serves the three web clients on 127.0.0.1 and stays in the
# foreground until it is told to stop. "debug" as the first argument shows every request.
cd "$(dirname "$0")" || exit 1
port=8765
if [ "${1:-}" = debug ]; then
    echo "Tarvolin demo service: debug mode" >&2
    python3 -m http.server --bind 127.0.0.1 --directory web "$port" &
else
    python3 -m http.server --bind 127.0.0.1 --directory web "$port" 2>/dev/null &
fi
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server"; exit 0' TERM INT HUP
echo "Tarvolin demo service: http://127.0.0.1:$port/tarvolin/ (pid $$)" >&2
printf '\033[32mready\033[0m: serving the Tarvolin, Runner and Scheduler clients from %s/web\n' "$PWD"
wait "$server"
