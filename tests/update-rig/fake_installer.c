/* A stand-in installer: writes its arguments, one JSON string per line, to the file named by
 * TARVO_RIG_INSTALLER_OUT, then whether its input was at its end and whether it leads its
 * own session. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void json_string(FILE* out, const char* s) {
  fputc('"', out);
  for (; *s; ++s) {
    unsigned char c = (unsigned char)*s;
    if (c == '"' || c == '\\')
      fprintf(out, "\\%c", c);
    else if (c < 0x20)
      fprintf(out, "\\u%04x", c);
    else
      fputc(c, out);
  }
  fputc('"', out);
}

int main(int argc, char** argv) {
  const char* path = getenv("TARVO_RIG_INSTALLER_OUT");
  if (!path) return 2;
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.part", path);
  FILE* out = fopen(tmp, "w");
  if (!out) return 3;
  fputs("{\"arguments\":[", out);
  for (int i = 1; i < argc; ++i) {
    if (i > 1) fputc(',', out);
    json_string(out, argv[i]);
  }
  char byte;
  const ssize_t n = read(STDIN_FILENO, &byte, 1);
  fprintf(out, "],\"stdinAtEnd\":%s,\"sessionLeader\":%s}\n", n == 0 ? "true" : "false",
          getsid(0) == getpid() ? "true" : "false");
  fclose(out);
  /* Appears whole or not at all. */
  return rename(tmp, path) == 0 ? 0 : 4;
}
