/* hive_walk: the peer of the program's hive reader in the hive benchmark, a walk over hivex's
 * library (Debian's libhivex-dev) that reads what the program's reader reads: every key below
 * the given keys, every value's name, type and data. It prints the records and hash of that
 * content, made as bench/hive_bench.cpp makes them (ContentHash), so that the two readers can be
 * held to the same content:
 *   key    "K" TAB path
 *   value  "V" TAB path TAB name TAB type in decimal TAB data in hexadecimal
 * paths from the hive's root with backslashes, strings (types 1 and 2) as their text up to the
 * first NUL in UTF-8, other data as its bytes; the hash is the sum of the records' 64-bit
 * FNV-1a hashes. Built by scripts/bench with `cc -O2 hive_walk.c -lhivex`.
 *
 *   hive_walk LABEL HIVE KEY [HIVE KEY]...   KEY with backslashes, as "Classes\CLSID"
 * prints "hive_hivex_walker_LABEL_records: N records" and "..._hash: HEX hash". */
#include <errno.h>
#include <hivex.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct text {
  char *bytes;
  size_t length, capacity;
};

static void append(struct text *t, const char *bytes, size_t count) {
  if (t->length + count + 1 > t->capacity) {
    t->capacity = (t->length + count + 1) * 2;
    t->bytes = realloc(t->bytes, t->capacity);
    if (t->bytes == NULL) abort();
  }
  memcpy(t->bytes + t->length, bytes, count);
  t->length += count;
  t->bytes[t->length] = 0;
}
static void append_string(struct text *t, const char *s) { append(t, s, strlen(s)); }

static void append_hex(struct text *t, const unsigned char *bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    char pair[2] = {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    append(t, pair, 2);
  }
}

/* UTF-16LE up to the first NUL as UTF-8; a lone surrogate becomes U+FFFD. */
static void append_utf16_as_utf8_hex(struct text *t, const unsigned char *data, size_t bytes) {
  struct text utf8 = {0};
  size_t units = bytes / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = data[2 * i] | data[2 * i + 1] << 8;
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      uint32_t low = data[2 * i + 2] | data[2 * i + 3] << 8;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    char out[4];
    size_t n;
    if (c < 0x80) {
      out[0] = (char)c;
      n = 1;
    } else if (c < 0x800) {
      out[0] = (char)(0xC0 | c >> 6);
      out[1] = (char)(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      out[0] = (char)(0xE0 | c >> 12);
      out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
      out[2] = (char)(0x80 | (c & 0x3F));
      n = 3;
    } else {
      out[0] = (char)(0xF0 | c >> 18);
      out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
      out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
      out[3] = (char)(0x80 | (c & 0x3F));
      n = 4;
    }
    append(&utf8, out, n);
  }
  append_hex(t, (const unsigned char *)utf8.bytes, utf8.length);
  free(utf8.bytes);
}

static uint64_t sum, records;
static int failures;

static void add(const struct text *record) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < record->length; ++i) {
    hash ^= (unsigned char)record->bytes[i];
    hash *= 0x100000001b3ull;
  }
  sum += hash;
  ++records;
}

static void walk(hive_h *h, hive_node_h node, const char *path) {
  struct text record = {0};
  append_string(&record, "K\t");
  append_string(&record, path);
  add(&record);

  hive_value_h *values = hivex_node_values(h, node);
  if (values == NULL) ++failures;
  for (size_t i = 0; values != NULL && values[i] != 0; ++i) {
    char *name = hivex_value_key(h, values[i]);
    hive_type type = 0;
    size_t length = 0;
    char *data = hivex_value_value(h, values[i], &type, &length);
    if (name == NULL || data == NULL) {
      ++failures;
    } else {
      char number[16];
      snprintf(number, sizeof number, "%u", (unsigned)type);
      record.length = 0;
      append_string(&record, "V\t");
      append_string(&record, path);
      append_string(&record, "\t");
      append_string(&record, name);
      append_string(&record, "\t");
      append_string(&record, number);
      append_string(&record, "\t");
      if (type == hive_t_REG_SZ || type == hive_t_REG_EXPAND_SZ)
        append_utf16_as_utf8_hex(&record, (const unsigned char *)data, length);
      else
        append_hex(&record, (const unsigned char *)data, length);
      add(&record);
    }
    free(name);
    free(data);
  }
  free(values);

  hive_node_h *children = hivex_node_children(h, node);
  if (children == NULL) ++failures;
  for (size_t i = 0; children != NULL && children[i] != 0; ++i) {
    char *name = hivex_node_name(h, children[i]);
    if (name == NULL) {
      ++failures;
      continue;
    }
    struct text child = {0};
    append_string(&child, path);
    append_string(&child, "\\");
    append_string(&child, name);
    walk(h, children[i], child.bytes);
    free(child.bytes);
    free(name);
  }
  free(children);
  free(record.bytes);
}

/* The key at `path` (components apart by backslashes) below the root, or 0. */
static hive_node_h find(hive_h *h, const char *path) {
  hive_node_h node = hivex_root(h);
  char *copy = strdup(path);
  for (char *part = strtok(copy, "\\"); node != 0 && part != NULL; part = strtok(NULL, "\\"))
    node = hivex_node_get_child(h, node, part);
  free(copy);
  return node;
}

int main(int argc, char **argv) {
  if (argc < 4 || argc % 2 != 0) {
    fprintf(stderr, "usage: hive_walk LABEL HIVE KEY [HIVE KEY]...\n");
    return 2;
  }
  for (int i = 2; i + 1 < argc; i += 2) {
    hive_h *h = hivex_open(argv[i], 0);
    if (h == NULL) {
      fprintf(stderr, "hive_walk: %s: %s\n", argv[i], strerror(errno));
      return 1;
    }
    hive_node_h node = find(h, argv[i + 1]);
    if (node == 0) {
      fprintf(stderr, "hive_walk: %s has no key %s\n", argv[i], argv[i + 1]);
      ++failures;
    } else {
      walk(h, node, argv[i + 1]);
    }
    hivex_close(h);
  }
  printf("hive_hivex_walker_%s_records: %" PRIu64 " records\n", argv[1], records);
  printf("hive_hivex_walker_%s_hash: %016" PRIx64 " hash\n", argv[1], sum);
  if (failures != 0) fprintf(stderr, "hive_walk: %d reads failed\n", failures);
  return failures != 0;
}
