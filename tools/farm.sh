#!/usr/bin/env bash
# Runs a command inside a farm of this one machine: a single-node Slurm cluster (munge,
# slurmctld, slurmd, without systemd) and nginx serving a WebDAV cache on 127.0.0.1. Both stop
# on every way out of the script. Everything lives in one temporary folder.
#
#   tools/farm.sh [--no-slurm] [--] <command> [args...]
#
# The command sees:
#   SLURM_CONF          the generated slurm.conf (sbatch, srun, sinfo use it)
#   RC_FARM_DIR         the farm's folder
#   RC_CACHE_URL        http://127.0.0.1:<port>/cache  (PUT and GET)
#   RC_CACHE_RO_URL     http://127.0.0.1:<port>/ro     (GET only: PUT is refused with 403)
#   RC_CACHE_TOKEN_URL  http://127.0.0.1:<port>/token  (GET for anyone, PUT only with the header
#                       "Authorization: Bearer $RC_FARM_TOKEN", else 401)
#   RC_CACHE_BASIC_URL  http://127.0.0.1:<port>/basic  (GET for anyone, PUT only with basic
#                       authentication as $RC_FARM_USER / $RC_FARM_PASSWORD, else 401)
#   RC_CACHE_JUNK_URL   http://127.0.0.1:<port>/junk   (every GET: 5000 bytes of junk at 2 KB a
#                       second; PUT taken and dropped)
#   RC_CACHE_TLS_URL    https://127.0.0.1:<port>/cache (the same data as RC_CACHE_URL over TLS,
#                       with a certificate of the farm's own authority, RC_CACHE_CA)
#   RC_CACHE_DATA       the folder nginx serves (RC_CACHE_URL's /ac and /cas are below it, in cache/)
#   RC_NGINX_STOP       a command that stops nginx (for tests of a cache going away)
#   RC_FARM_SLURM       1 when the Slurm cluster is up, 0 when it could not start (the reason is
#                       in RC_FARM_SLURM_WHY)
# The script's status is the command's.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

want_slurm=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-slurm) want_slurm=0; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--no-slurm] [--] <command> [args...]" >&2; exit 2; }

packages=(nginx curl openssl)
command -v nginx >/dev/null 2>&1 && command -v curl >/dev/null 2>&1 &&
  command -v openssl >/dev/null 2>&1 && packages=()
packages+=(python3-yaml)  # the documentation's Kubernetes manifest is read by a test
[ "$want_slurm" -eq 1 ] && packages+=(slurmctld slurmd slurm-client munge)
bash "$here/install-packages.sh" "${packages[@]}" >&2 || exit 1
export PATH="$PATH:/usr/sbin:/sbin"

farm=$(mktemp -d "${TMPDIR:-/tmp}/rc-farm.XXXXXX")
export RC_FARM_DIR=$farm
pids_to_stop=()

stop_all() {
  local status=$?
  trap - EXIT INT TERM HUP
  [ -f "$farm/nginx/nginx.pid" ] && nginx -p "$farm/nginx" -c "$farm/nginx/nginx.conf" -s stop 2>/dev/null
  # scancel first, so no job's processes outlive the cluster.
  if [ -n "${SLURM_CONF:-}" ] && [ "${RC_FARM_SLURM:-0}" = 1 ]; then
    scancel --quiet --user="$(id -un)" 2>/dev/null
  fi
  for pidfile in "$farm"/slurm/slurmd.pid "$farm"/slurm/slurmctld.pid "$farm"/munge/munged.pid; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
  done
  for pid in "${pids_to_stop[@]}"; do kill "$pid" 2>/dev/null; done
  # Wait for them to go, so the folder can be removed and ports are free for the next farm.
  for _ in $(seq 50); do
    local alive=0
    for pidfile in "$farm"/slurm/*.pid "$farm"/munge/munged.pid "$farm"/nginx/nginx.pid; do
      [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile" 2>/dev/null)" 2>/dev/null && alive=1
    done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  rm -rf "$farm"
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

wait_for() {  # tries, then a command; true when the command succeeded within about tries/20 s
  local tries=$1; shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}

# --- nginx with WebDAV PUT -----------------------------------------------------------------
# A studio's own certificate authority and the cache's certificate signed by it (P-256 keys:
# quick to make), for the https server.
make_certificates() {
  local t=$1
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=rc farm authority" -keyout "$t/ca.key" -out "$t/ca.pem" 2>/dev/null &&
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$t/server.key" -out "$t/server.csr" 2>/dev/null &&
  printf 'subjectAltName=IP:127.0.0.1\n' >"$t/server.ext" &&
  openssl x509 -req -in "$t/server.csr" -CA "$t/ca.pem" -CAkey "$t/ca.key" -CAcreateserial \
    -days 2 -extfile "$t/server.ext" -out "$t/server.pem" 2>/dev/null
}

start_nginx() {
  local prefix=$farm/nginx port tls_port user_line=""
  port=$(free_port); tls_port=$(free_port)
  mkdir -p "$prefix/data/cache" "$prefix/data/ro" "$prefix/data/token" "$prefix/data/basic" \
    "$prefix/tmp" "$prefix/logs" "$prefix/tls"
  make_certificates "$prefix/tls" || { echo "farm: openssl could not make certificates" >&2; return 1; }
  export RC_FARM_TOKEN RC_FARM_USER=builder RC_FARM_PASSWORD
  RC_FARM_TOKEN=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
  RC_FARM_PASSWORD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  printf '%s:{PLAIN}%s\n' "$RC_FARM_USER" "$RC_FARM_PASSWORD" >"$prefix/htpasswd"
  head -c 5000 /dev/zero | tr '\0' 'j' >"$prefix/data/junk.bin"
  # A master started as root hands requests to workers of another user, who could not write
  # the folder; this farm is private to the one user anyway.
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  cat >"$prefix/locations.conf" <<CONF
    location /cache/ {
      dav_methods PUT;
      create_full_put_path on;
      client_max_body_size 0;
      dav_access user:rw group:rw all:r;
    }
    location /ro/ {
      limit_except GET HEAD { deny all; }
    }
    # Anyone may read; only the farm's builders write, with the token.
    location /token/ {
      if (\$rc_write_refused) { return 401; }
      dav_methods PUT;
      create_full_put_path on;
      client_max_body_size 0;
    }
    # A cache gone bad and slow: whatever is asked, junk, slowly.
    location /junk/ {
      if (\$request_method = PUT) { return 201; }
      default_type application/octet-stream;
      limit_rate 2k;
      try_files /junk.bin =404;
    }
    location /basic/ {
      limit_except GET HEAD {
        auth_basic "rc cache";
        auth_basic_user_file $prefix/htpasswd;
      }
      dav_methods PUT;
      create_full_put_path on;
      client_max_body_size 0;
    }
CONF
  cat >"$prefix/nginx.conf" <<CONF
$user_line
daemon on;
worker_processes 2;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log warn;
events { worker_connections 256; }
http {
  access_log $prefix/logs/access.log;
  client_body_temp_path $prefix/tmp/body;
  proxy_temp_path $prefix/tmp/proxy;
  fastcgi_temp_path $prefix/tmp/fastcgi;
  uwsgi_temp_path $prefix/tmp/uwsgi;
  scgi_temp_path $prefix/tmp/scgi;
  map "\$request_method \$http_authorization" \$rc_write_refused {
    default 1;
    "~^(GET|HEAD) " 0;
    "PUT Bearer $RC_FARM_TOKEN" 0;
  }
  server {
    listen 127.0.0.1:$port;
    root $prefix/data;
    include $prefix/locations.conf;
  }
  server {
    listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $prefix/tls/server.pem;
    ssl_certificate_key $prefix/tls/server.key;
    root $prefix/data;
    include $prefix/locations.conf;
  }
}
CONF
  nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/logs/error.log" || return 1
  export RC_CACHE_URL="http://127.0.0.1:$port/cache"
  export RC_CACHE_RO_URL="http://127.0.0.1:$port/ro"
  export RC_CACHE_TOKEN_URL="http://127.0.0.1:$port/token"
  export RC_CACHE_BASIC_URL="http://127.0.0.1:$port/basic"
  export RC_CACHE_TLS_URL="https://127.0.0.1:$tls_port/cache"
  export RC_CACHE_JUNK_URL="http://127.0.0.1:$port/junk"
  export RC_CACHE_CA="$prefix/tls/ca.pem"
  export RC_CACHE_DATA="$prefix/data"
  export RC_NGINX_STOP="nginx -p $prefix -c $prefix/nginx.conf -s stop"
  wait_for 100 curl -fsS -o /dev/null -X PUT --data ready "$RC_CACHE_URL/ready" || return 1
  rm -f "$prefix/data/cache/ready"
}

# --- Slurm on one node ---------------------------------------------------------------------
start_slurm() {
  local m=$farm/munge s=$farm/slurm
  mkdir -p "$m" "$s/state" "$s/spool" "$s/log"
  chmod 700 "$m"
  dd if=/dev/urandom of="$m/munge.key" bs=1024 count=1 status=none && chmod 400 "$m/munge.key"
  # munged refuses a socket folder that others may write; clients need to reach it.
  mkdir -p "$m/run" && chmod 755 "$m/run" "$m"
  munged --force --key-file="$m/munge.key" --socket="$m/run/munge.socket.2" \
    --pid-file="$m/munged.pid" --log-file="$m/munged.log" --seed-file="$m/munged.seed" \
    >"$m/start.log" 2>&1 || { RC_FARM_SLURM_WHY="munged did not start: $(tail -n 3 "$m/start.log" "$m/munged.log" 2>/dev/null | tr '\n' ' ')"; return 1; }

  local node ctl_port d_port
  node=$(slurmd -C | head -n 1 | sed -e 's/^NodeName=[^ ]*/NodeName=localhost/')
  ctl_port=$(free_port); d_port=$(free_port)
  cat >"$s/slurm.conf" <<CONF
ClusterName=rcfarm
SlurmctldHost=localhost
SlurmUser=$(id -un)
SlurmctldPort=$ctl_port
SlurmdPort=$d_port
AuthType=auth/munge
AuthInfo=socket=$m/run/munge.socket.2
CredType=cred/munge
StateSaveLocation=$s/state
SlurmdSpoolDir=$s/spool
SlurmctldPidFile=$s/slurmctld.pid
SlurmdPidFile=$s/slurmd.pid
SlurmctldLogFile=$s/log/slurmctld.log
SlurmdLogFile=$s/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
ReturnToService=2
MpiDefault=none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
SlurmctldTimeout=30
SlurmdTimeout=30
MaxArraySize=10001
$node
PartitionName=farm Nodes=localhost Default=YES MaxTime=INFINITE State=UP OverSubscribe=NO
CONF
  export SLURM_CONF=$s/slurm.conf
  slurmctld -f "$SLURM_CONF" >"$s/log/slurmctld.start" 2>&1 || { RC_FARM_SLURM_WHY="slurmctld did not start: $(tail -n 5 "$s/log/slurmctld.log" "$s/log/slurmctld.start" 2>/dev/null | tr '\n' ' ')"; return 1; }
  slurmd -f "$SLURM_CONF" -N localhost >"$s/log/slurmd.start" 2>&1 || { RC_FARM_SLURM_WHY="slurmd did not start: $(tail -n 5 "$s/log/slurmd.log" "$s/log/slurmd.start" 2>/dev/null | tr '\n' ' ')"; return 1; }
  if ! wait_for 200 bash -c 'sinfo -h -n localhost -o %T | grep -qx idle'; then
    RC_FARM_SLURM_WHY="the node never became idle: $(sinfo -h -o '%n %T' 2>&1 | tr '\n' ' ') $(tail -n 5 "$s/log/slurmd.log" "$s/log/slurmctld.log" 2>/dev/null | tr '\n' ' ')"
    return 1
  fi
}

started=$(date +%s.%N)
start_nginx || { echo "farm: nginx did not start: $(cat "$farm/nginx/logs/error.log" 2>/dev/null)" >&2; exit 1; }
export RC_FARM_SLURM=0 RC_FARM_SLURM_WHY="not asked for (--no-slurm)"
if [ "$want_slurm" -eq 1 ]; then
  RC_FARM_SLURM_WHY=""
  if start_slurm; then RC_FARM_SLURM=1; else echo "farm: Slurm is not available: $RC_FARM_SLURM_WHY" >&2; fi
fi
export RC_FARM_SLURM_WHY
echo "farm: up in $(python3 -c "import time; print(f'{time.time()-$started:.2f}')") s (nginx $RC_CACHE_URL, slurm $RC_FARM_SLURM)" >&2

"$@"
