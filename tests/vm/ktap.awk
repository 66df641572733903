# SPDX-License-Identifier: GPL-2.0-only
# Checks the in-VM suite's results in a serial log: KTAP version 1, the
# suite a test whose subtests are the groups (two spaces of indent a level).
#
#   awk -f tests/vm/ktap.awk serial.log
#
# Prints one line a case and what is wrong with the log as a whole:
#   ok GROUP CASE
#   not ok GROUP CASE: REASON
#   skip GROUP CASE: REASON
#   kernel log: RECORD            the suite's "# kernel log: ..." lines
#   broken: WHAT                  a block whose plan and results disagree, a
#                                 result out of turn, a case that never ended
#   totals: pass=N fail=N skip=N
# Exit status 0 when the log holds one whole run, every block has as many
# results as its plan, the closing "# Totals:" line agrees with them, some
# case passed and none failed; 1 otherwise.
#
# Lines that are not KTAP (the kernel's own messages, the suite's data
# lines) are passed over.  A case is named before it runs ("# running:
# NAME"): when the log ends inside a case, the failure names it.

function broken(what) {
	print "broken: " what
	nbroken++
}

# The case `leaf` in the block at depth d, with the names of the blocks
# around it.
function path(d, leaf,   p, k) {
	p = ""
	for (k = 1; k <= d; k++)
		p = p (name[k] != "" ? name[k] : "(block " k ")") " "
	return p leaf
}

# A result line at depth d: ok, its number, description and directive.
function result(d, ok, rest,   num, desc, dir, at, skip, sub_) {
	num = rest + 0
	sub(/^[0-9]+ ?/, "", rest)
	at = index(rest, " # ")
	if (at) {
		desc = substr(rest, 1, at - 1)
		dir = substr(rest, at + 3)
	} else {
		desc = rest
		dir = ""
	}
	if (num != cnt[d] + 1)
		broken(path(d, desc) ": result " num " where " (cnt[d] + 1) " was due (line " NR ")")
	cnt[d] = num
	sub_ = d + 1
	if (open[sub_]) {
		# The result of the block above: it closes that block.
		if (plan[sub_] < 0)
			broken(path(sub_, "") "has no plan")
		else if (cnt[sub_] != plan[sub_])
			broken(path(sub_, "") "planned " plan[sub_] " results and has " cnt[sub_])
		if (running[sub_] != "")
			broken(path(sub_, running[sub_]) " began and has no result")
		if (desc != name[sub_])
			broken("the result of block '" name[sub_] "' is named '" desc "' (line " NR ")")
		if (!ok && !fails[sub_])
			broken(path(d, desc) " is not ok with no case failed")
		if (ok && fails[sub_])
			broken(path(d, desc) " is ok with " fails[sub_] " cases failed")
		open[sub_] = 0
		if (!ok)
			fails[d]++
		return
	}
	if (running[d] != "" && running[d] != desc)
		broken(path(d, running[d]) " began and " path(d, desc) " ended (line " NR ")")
	running[d] = ""
	skip = dir ~ /^SKIP( |$)/
	if (!ok) {
		nfail++
		fails[d]++
		print "not ok " path(d, desc) (dir != "" ? ": " dir : "")
	} else if (skip) {
		nskip++
		print "skip " path(d, desc) ": " substr(dir, 6)
	} else {
		npass++
		print "ok " path(d, desc)
	}
}

{
	gsub(/\r/, "")
	gsub(/\033\[[0-9;?]*[A-Za-z]/, "")
	match($0, /^ */)
	ind = RLENGTH
	body = substr($0, ind + 1)
	if (ind % 2)
		next
	d = ind / 2

	if (body == "KTAP version 1") {
		if (d == 0) {
			if (started)
				broken("a second KTAP run begins at line " NR)
			started = 1
		} else if (!open[d - 1]) {
			broken("a block at line " NR " is inside no block")
			next
		} else if (open[d]) {
			broken(path(d, "") "has no result line of its own (line " NR ")")
		}
		open[d] = 1
		plan[d] = -1
		cnt[d] = fails[d] = 0
		name[d] = running[d] = ""
		if (d > maxd)
			maxd = d
		next
	}
	if (!open[d])
		next
	if (body ~ /^1\.\.[0-9]+$/) {
		if (plan[d] >= 0 || cnt[d])
			broken(path(d, "") "has a second plan or a plan after results (line " NR ")")
		plan[d] = substr(body, 4) + 0
	} else if (body ~ /^# Subtest: /) {
		name[d] = substr(body, 12)
	} else if (body ~ /^# running: /) {
		running[d] = substr(body, 12)
	} else if (body ~ /^# kernel log: /) {
		print "kernel log: " substr(body, 15)
	} else if (d == 0 && body ~ /^# Totals: /) {
		totals = substr(body, 11)
	} else if (body ~ /^ok [0-9]+( |$)/) {
		result(d, 1, substr(body, 4))
	} else if (body ~ /^not ok [0-9]+( |$)/) {
		result(d, 0, substr(body, 8))
	}
}

END {
	if (!started) {
		broken("no KTAP version line: the suite never began")
	} else {
		for (k = maxd; k >= 0; k--) {
			if (!open[k])
				continue
			if (running[k] != "")
				broken(path(k, running[k]) " never ended: the log stops in it" \
					" (the VM hung, timed out or died)")
			if (k > 0)
				broken(path(k, "") "ends with " cnt[k] " of " plan[k] " results and no result of its own")
			else if (plan[0] < 0)
				broken("the run has no plan")
			else if (cnt[0] != plan[0])
				broken("the run planned " plan[0] " groups and has " cnt[0] " results")
		}
		want = "pass:" (npass + 0) " fail:" (nfail + 0) " skip:" (nskip + 0)
		if (totals == "")
			broken("no closing Totals line")
		else if (totals != want)
			broken("the Totals line says " totals "; the results are " want)
	}
	if (npass + 0 == 0)
		broken("no case passed")
	print "totals: pass=" (npass + 0) " fail=" (nfail + 0) " skip=" (nskip + 0)
	exit (nbroken || nfail) ? 1 : 0
}
