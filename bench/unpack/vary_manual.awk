# Writes about `size` bytes of text made from the manual: copy after copy of its lines in a
# fresh order, each word swapped, with probability `vary`, for a word of the same length
# taken from anywhere in the manual. Line ends, spacing and punctuation stay as they are.
# Variables: seed, size, vary.
BEGIN { srand(seed) }
{
  line[NR] = $0
  rest = $0
  while (match(rest, /[A-Za-z]+/)) {
    n = RLENGTH
    words[n, ++word_count[n]] = substr(rest, RSTART, n)
    rest = substr(rest, RSTART + n)
  }
}
END {
  lines = NR
  written = 0
  while (written < size) {
    for (i = lines; i > 1; i--) {
      j = int(rand() * i) + 1
      t = line[i]; line[i] = line[j]; line[j] = t
    }
    for (i = 1; i <= lines && written < size; i++) {
      out = ""
      rest = line[i]
      while (match(rest, /[A-Za-z]+/)) {
        word = substr(rest, RSTART, RLENGTH)
        if (vary > 0 && rand() < vary) word = words[RLENGTH, int(rand() * word_count[RLENGTH]) + 1]
        out = out substr(rest, 1, RSTART - 1) word
        rest = substr(rest, RSTART + RLENGTH)
      }
      out = out rest
      print out
      written += length(out) + 1
    }
  }
}
