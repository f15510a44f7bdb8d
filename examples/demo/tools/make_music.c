/* Writes the demo's music track: a 2 s, 22050 Hz mono Ogg Vorbis loop of
 * eight notes over a soft bass drone. It is generated once and committed
 * (the build never runs it); to regenerate it:
 *
 *   cc -O2 -o /tmp/make_music examples/demo/tools/make_music.c -lsndfile -lm
 *   /tmp/make_music examples/demo/data/bgm/demo.ogg
 *
 * The first note (samples 0 to 5512) is an intro; the loop runs from sample
 * 5513 to the end, which is what data/bgm/define.txt names as the loop
 * position. Every note fades in and out, so the wrap back to 5513 clicks
 * nowhere. */
#include <math.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>

#define RATE 22050
#define FRAMES (2 * RATE)
#define NOTES 8
#define NOTE_FRAMES (FRAMES / NOTES)

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUT.ogg\n", argv[0]);
    return 2;
  }
  /* A pentatonic phrase in A, in Hz. */
  static const double notes[NOTES] = {440.0, 523.25, 587.33, 659.25, 783.99, 659.25, 587.33, 523.25};
  static float pcm[FRAMES];
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < FRAMES; ++i) {
    const int n = i / NOTE_FRAMES;
    const double t = (double)i / RATE;
    const double u = (double)(i % NOTE_FRAMES) / NOTE_FRAMES; /* 0..1 within the note */
    const double envelope = sin(pi * u);                      /* silent at both ends */
    const double melody = sin(2.0 * pi * notes[n] * t) * envelope;
    const double drone = sin(2.0 * pi * 110.0 * t) * 0.5 * (1.0 - cos(2.0 * pi * u)) * 0.5;
    pcm[i] = (float)(0.35 * melody + 0.15 * drone);
  }
  SF_INFO info = {0};
  info.samplerate = RATE;
  info.channels = 1;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* out = sf_open(argv[1], SFM_WRITE, &info);
  if (!out) {
    fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(NULL));
    return 1;
  }
  double quality = 0.1; /* low quality keeps the file small */
  sf_command(out, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  if (sf_writef_float(out, pcm, FRAMES) != FRAMES) {
    fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(out));
    sf_close(out);
    return 1;
  }
  sf_close(out);
  return 0;
}
