#!/usr/bin/env bash
# A batch of many small reports out of an SQLite archive and into another, as whole processes,
# against sqlite3 writing and reading the same rows as CSV (-csv ... > FILE, .import --csv) in
# the same run. Prints the time of each (the median of --repeat runs), reports per second and
# the ratio ours / sqlite3.
#
#   bash bench/batch_bench.sh [BUILD-FOLDER] [--reports N] [--items N] [--repeat N] [--keep DIR]
#
# Each report is the demo's "归档文件目录" with its rows copied: 1 index row, its 6 settings,
# 2 formats and N items (default 92: about 100 rows a report). The import keeps its journal, as
# every import does, in a scratch folder (--backup-dir); --keep DIR leaves the files there.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=build
reports=1000
items=92
repeat=3
keep=""
while (($#)); do
    case $1 in
    --reports) reports=$2; shift 2 ;;
    --items) items=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) build=$1; shift ;;
    esac
done
tool=$(realpath "$build/bin/reportpack")
[[ -x $tool ]] || { echo "batch_bench: $tool is missing; build first"; exit 1; }
command -v sqlite3 >/dev/null || { echo "batch_bench: sqlite3 is missing"; exit 1; }

if [[ -n $keep ]]; then
    mkdir -p "$keep" && scratch=$(realpath "$keep") && rm -f "$scratch"/*.db
else
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/reportpack-batch-bench.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
fi
cd "$scratch"
group=archive_description_jh
template=4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B

# The source archive: the demo's categories and N copies of one report, made with plain
# statements that list each table's columns once.
cols() { sqlite3 source.db "select group_concat(name, ', ') from pragma_table_info('$1')"; }
sel() { # TABLE: its columns from the template row t, with report_id from the report r and
    # item_id from the counter n
    cols "$1" | sed -E "s/([a-z_0-9]+)/t.\1/g; s/t\.report_id/r.report_id/; s/t\.item_id/n.i/"
}
"$tool" demo-db source.db
sqlite3 source.db >/dev/null <<SQL
pragma journal_mode = off;
begin;
create temp table n(i integer primary key);
with recursive c(i) as (select 1 union all select i + 1 from c where i < max($reports, $items))
insert into n select i from c;
create temp table ti as select * from report_index where report_id = '$template';
create temp table tn as select * from report_info where report_id = '$template';
create temp table tf as select * from report_format where report_id = '$template';
create temp table td as select * from report_data where report_id = '$template' and item_id = 1;
delete from report_data; delete from report_format; delete from report_info;
delete from report_index;
insert into report_index ($(cols report_index))
  select $(cols report_index | sed -E "s/(^|, )report_id(,|$)/\1printf('BENCH-%05d', n.i)\2/; s/(^|, )report_name(,|$)/\1printf('批量报表%05d', n.i)\2/")
  from ti, n where n.i <= $reports;
insert into report_info ($(cols report_info)) select $(sel report_info)
  from report_index r, tn t;
insert into report_format ($(cols report_format)) select $(sel report_format) from report_index r, tf t;
insert into report_data ($(cols report_data)) select $(sel report_data)
  from report_index r, td t, n where n.i <= $items;
commit;
SQL
rows=$(sqlite3 source.db "select (select count(*) from report_index) + (select count(*) from report_info) + (select count(*) from report_format) + (select count(*) from report_data)")

# The target: the same archive without any report.
"$tool" demo-db empty.db
sqlite3 empty.db "delete from report_data; delete from report_format; delete from report_info; delete from report_index;"

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
tables=(report_index report_info report_format report_data)

ours_out=() ours_in=() ref_out=() ref_in=()
for ((run = 1; run <= repeat; ++run)); do
    rm -rf out csv backups && mkdir out csv
    t0=$(now)
    "$tool" export --db sqlite:source.db --group "$group" --to out --quiet 2>/dev/null
    t1=$(now)
    cp empty.db target.db
    "$tool" import --db sqlite:target.db --group "$group" --from out --quiet \
        --backup-dir backups 2>/dev/null
    t2=$(now)
    for t in "${tables[@]}"; do
        sqlite3 -csv source.db "select * from $t where report_id in (select report_id from report_index where report_group_id = '$group')" >"csv/$t.csv"
    done
    t3=$(now)
    cp empty.db reference.db
    for t in "${tables[@]}"; do sqlite3 reference.db ".import --csv csv/$t.csv $t"; done
    t4=$(now)
    ours_out+=("$(echo "$t1 - $t0" | bc)") ours_in+=("$(echo "$t2 - $t1" | bc)")
    ref_out+=("$(echo "$t3 - $t2" | bc)") ref_in+=("$(echo "$t4 - $t3" | bc)")
done
[[ $(sqlite3 target.db "select count(*) from report_data") == $(sqlite3 reference.db "select count(*) from report_data") ]] ||
    { echo "batch_bench: the import and sqlite3 did not store the same rows"; exit 1; }

m() { printf '%s\n' "$@" | median; }
oo=$(m "${ours_out[@]}") oi=$(m "${ours_in[@]}") ro=$(m "${ref_out[@]}") ri=$(m "${ref_in[@]}")
echo "batch of $reports reports, $rows rows, median of $repeat runs"
printf '  export  %7.2f s  %7.1f reports/s   sqlite3 -csv   %6.2f s   ratio %5.2f\n' \
    "$oo" "$(echo "$reports / $oo" | bc -l)" "$ro" "$(echo "$oo / $ro" | bc -l)"
printf '  import  %7.2f s  %7.1f reports/s   sqlite3 .import %5.2f s   ratio %5.2f\n' \
    "$oi" "$(echo "$reports / $oi" | bc -l)" "$ri" "$(echo "$oi / $ri" | bc -l)"
