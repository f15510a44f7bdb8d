/* Writes the demo's two music tracks, 22050 Hz mono Ogg Vorbis, from the
 * scores below: title.ogg (the title scene) and stage.ogg (the stage). Each
 * has an intro that plays once and a loop after it; the music table
 * define.txt, written beside them, names the loop's first sample as the loop
 * position, and every note fades in and out, so the wrap back clicks nowhere.
 * Generated once and committed (the build never runs it); to regenerate:
 *
 *   cc -O2 -o /tmp/make_music examples/demo/tools/make_music.c -lsndfile -lm
 *   /tmp/make_music examples/demo/data/bgm
 *
 * A score is a text of notes, each a name and an octave ("C5", "F#4", "Bb3")
 * or a rest ("-"), optionally followed by ":n" for a length of n steps
 * (default 1), separated by spaces; "|" marks are ignored (bar lines). */
#include <math.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RATE 22050
#define MAX_SECONDS 20

typedef enum { kPulse, kTriangle, kKick, kSnare, kHat } voiceKind;

typedef struct {
  voiceKind kind;
  double volume;
  const char* score;
} voice;

typedef struct {
  const char* file;
  const char* key;    /* the track's name in the music table */
  double stepSeconds; /* one step of every score */
  int introSteps;     /* steps before the loop */
  const voice* voices;
  int voiceCount;
} track;

static const double kPi = 3.14159265358979323846;

/* The frequency of a note name ("A4" is 440 Hz), 0 for a rest. */
static double noteFrequency(const char* name) {
  static const int semitone[7] = {9, 11, 0, 2, 4, 5, 7}; /* A B C D E F G from C */
  if (name[0] == '-' || name[0] == 'x') return name[0] == 'x' ? 1.0 : 0.0;
  int n = semitone[(name[0] - 'A') % 7];
  const char* p = name + 1;
  if (*p == '#')
    n++, p++;
  else if (*p == 'b')
    n--, p++;
  const int octave = atoi(p);
  return 440.0 * pow(2.0, (n + 12 * (octave - 4) - 9) / 12.0);
}

static unsigned noiseState = 12345;
static double noise(void) {
  noiseState = noiseState * 1103515245u + 12345u;
  return ((noiseState >> 8) & 0xFFFF) / 32768.0 - 1.0;
}

/* One sound of length `frames` at `freq` added into out. */
static void render(float* out, long frames, voiceKind kind, double freq, double volume) {
  double phase = 0;
  for (long i = 0; i < frames; ++i) {
    const double t = (double)i / RATE;
    const double u = (double)i / frames;
    double s = 0, env = 1;
    switch (kind) {
      case kPulse:
        phase += freq / RATE;
        s = fmod(phase, 1.0) < 0.3 ? 1.0 : -1.0;
        env = fmin(1.0, t / 0.005) * fmin(1.0, (1.0 - u) * frames / (0.02 * RATE)) * (1.0 - 0.4 * u);
        break;
      case kTriangle:
        phase += freq / RATE;
        s = 4.0 * fabs(fmod(phase, 1.0) - 0.5) - 1.0;
        env = fmin(1.0, t / 0.005) * fmin(1.0, (1.0 - u) * frames / (0.02 * RATE));
        break;
      case kKick:
        phase += (50.0 + 120.0 * exp(-t * 30.0)) / RATE;
        s = sin(2 * kPi * phase);
        env = exp(-t * 14.0) * fmin(1.0, (1.0 - u) * frames / (0.01 * RATE));
        break;
      case kSnare:
        s = 0.8 * noise() + 0.3 * sin(2 * kPi * 190 * t);
        env = exp(-t * 22.0) * fmin(1.0, (1.0 - u) * frames / (0.01 * RATE));
        break;
      case kHat:
        s = noise();
        env = exp(-t * 60.0) * fmin(1.0, (1.0 - u) * frames / (0.005 * RATE));
        break;
    }
    out[i] += (float)(s * env * volume);
  }
}

/* Plays a score into pcm; answers its length in steps. */
static int play(float* pcm, long capacity, const voice* v, double stepSeconds) {
  char name[8];
  int step = 0;
  const char* p = v->score;
  while (*p) {
    while (*p == ' ' || *p == '|' || *p == '\n') p++;
    if (!*p) break;
    int n = 0;
    while (*p && *p != ' ' && *p != ':' && *p != '\n' && n < 7) name[n++] = *p++;
    name[n] = 0;
    int length = 1;
    if (*p == ':') length = (int)strtol(p + 1, (char**)&p, 10);
    const double freq = noteFrequency(name);
    const long start = (long)(step * stepSeconds * RATE);
    long frames = (long)(length * stepSeconds * RATE);
    if (start + frames > capacity) frames = capacity - start;
    if (freq > 0 && frames > 0) render(pcm + start, frames, v->kind, freq, v->volume);
    step += length;
  }
  return step;
}

static int writeTrack(const char* folder, const track* t, FILE* table) {
  static float pcm[MAX_SECONDS * RATE];
  memset(pcm, 0, sizeof pcm);
  int steps = 0;
  for (int i = 0; i < t->voiceCount; ++i) {
    const int s = play(pcm, MAX_SECONDS * RATE, &t->voices[i], t->stepSeconds);
    if (s > steps) steps = s;
  }
  const long frames = (long)(steps * t->stepSeconds * RATE);
  for (long i = 0; i < frames; ++i) pcm[i] = (float)tanh(pcm[i]); /* soft limit */
  char path[1024];
  snprintf(path, sizeof path, "%s/%s", folder, t->file);
  SF_INFO info = {0};
  info.samplerate = RATE;
  info.channels = 1;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* out = sf_open(path, SFM_WRITE, &info);
  if (!out) {
    fprintf(stderr, "%s: %s\n", path, sf_strerror(NULL));
    return 1;
  }
  double quality = 0.15; /* low quality keeps the files small */
  sf_command(out, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  const int ok = sf_writef_float(out, pcm, frames) == frames;
  sf_close(out);
  if (!ok) {
    fprintf(stderr, "%s: write failed\n", path);
    return 1;
  }
  const long loop = (long)(t->introSteps * t->stepSeconds * RATE);
  printf("%s: %ld samples, loop from sample %ld\n", t->file, frames, loop);
  fprintf(table, "%s,%ld,-1,%s\n", t->file, loop, t->key);
  return 0;
}

/* The title: a calm tune in C, one bar of intro, then eight bars that loop.
 * A step is an eighth note at 120 beats a minute. */
static const voice kTitle[] = {
    {kPulse, 0.22,
     "- - - - - - G4 B4 |"
     "C5:3 E5 G5:2 E5:2 | D5:3 C5 D5:2 G4:2 | A4:3 C5 F5:2 E5 D5 | E5:6 G4 B4 |"
     "C5:3 E5 G5:2 A5:2 | G5:3 E5 C5:2 D5:2 | E5:2 D5:2 C5:2 B4:2 | C5:6 G4 B4"},
    {kTriangle, 0.35,
     "- - - - - - - - |"
     "C3:4 G3:4 | G2:4 D3:4 | F2:4 C3:4 | C3:4 G3:4 |"
     "A2:4 E3:4 | E2:4 B2:4 | F2:4 G2:4 | C3:8"},
};

/* The stage: a quicker tune in A minor over a beat; one bar of drums, then
 * eight bars that loop. A step is an eighth note at 144 beats a minute. */
static const voice kStage[] = {
    {kPulse, 0.2,
     "- - - - - - - - |"
     "A4 C5 E5 A5 G5:2 E5:2 | F5 E5 D5 C5 D5:2 E5:2 | C5 D5 E5 G5 A5:2 G5 E5 | D5:4 E5:4 |"
     "A4 C5 E5 A5 C6:2 B5 A5 | G5 F5 E5 D5 E5:2 C5:2 | D5 E5 F5 G5 F5:2 E5 D5 | C5:2 B4:2 A4:4"},
    {kTriangle, 0.4,
     "- - - - - - - - |"
     "A2 A3 A2 A3 A2 A3 A2 A3 | F2 F3 F2 F3 F2 F3 F2 F3 | C3 C4 C3 C4 C3 C4 C3 C4 | G2 G3 G2 G3 G2 G3 G2 G3 |"
     "A2 A3 A2 A3 A2 A3 A2 A3 | F2 F3 F2 F3 F2 F3 F2 F3 | D3 D4 D3 D4 E3 E4 E3 E4 | A2 A3 A2 A3 A2:4"},
    {kKick, 0.9,
     "x - - - x - - - | x - - - x - - - | x - - - x - - - | x - - - x - - - | x - - - x - - - |"
     "x - - - x - - - | x - - - x - - - | x - - - x - - - | x - - - x - x -"},
    {kSnare, 0.35,
     "- - x - - - x - | - - x - - - x - | - - x - - - x - | - - x - - - x - | - - x - - - x x |"
     "- - x - - - x - | - - x - - - x - | - - x - - - x - | - - x - x x x x"},
    {kHat, 0.12,
     "x x x x x x x x | x x x x x x x x | x x x x x x x x | x x x x x x x x | x x x x x x x x |"
     "x x x x x x x x | x x x x x x x x | x x x x x x x x | x x x x x x x x"},
};

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s BGM_FOLDER\n", argv[0]);
    return 2;
  }
  const track tracks[] = {
      {"title.ogg", "TITLE", 60.0 / 120 / 2, 8, kTitle, sizeof kTitle / sizeof kTitle[0]},
      {"stage.ogg", "STAGE", 60.0 / 144 / 2, 8, kStage, sizeof kStage / sizeof kStage[0]},
  };
  char path[1024];
  snprintf(path, sizeof path, "%s/define.txt", argv[1]);
  FILE* table = fopen(path, "w");
  if (!table) {
    perror(path);
    return 1;
  }
  int status = 0;
  for (size_t i = 0; i < sizeof tracks / sizeof tracks[0] && status == 0; ++i)
    status = writeTrack(argv[1], &tracks[i], table);
  fclose(table);
  return status;
}
