/*
 * Turns the batch tracker's command line into the settings of a tracking job. declareBatchOptions
 * binds the options to fields of one BatchOptions, the parser fills those fields as it runs, and
 * jobSettings then copies them into a JobSettings. What was not typed stays at its default or
 * unset, and thresholdGiven and methodGiven tell a typed value from a default, so that the
 * folder's trailscope.ini can fill only what was left open.
 */
#include "cli/batch_options.h"

#include "common/error.h"
#include "common/folder_config.h"
#include "common/parse_number.h"

namespace trailscope {

// The defaults and ranges in this text are written by hand, so a change to a limit used in
// declareBatchOptions or to a default in the option structs has to be repeated here.
const char kBatchUsage[] =
    "usage: trailscope-track [--dir DIR] [--video FILE] [--background FILE] [--mask FILE]\n"
    "                        [--template FILE] [--out DIR] [--threshold N] [--birth-area N]\n"
    "                        [--frames N] [--method classic|robust] [--fps F]\n"
    "                        [--overlay-video FILE] [--use-mask] [--quiet] [--version]\n"
    "\n"
    "Tracks every frame of a recording and writes timestamp.btf, ximage.btf, yimage.btf,\n"
    "angle.btf, id.btf, interaction_report.html, trajectories.csv, tracks.csv, tracks.png\n"
    "and run.json.\n"
    "\n"
    "  --dir DIR          folder of the inputs ants-colony2.avi, bg.png, mask.png,\n"
    "                     modelsmall.png (default: the current folder); its trailscope.ini\n"
    "                     (written by trailscope-setup) names the video and sets the\n"
    "                     threshold and birth area; the options below override it\n"
    "  --video FILE       the video (default: the one trailscope.ini names, else\n"
    "                     DIR/ants-colony2.avi)\n"
    "  --background FILE  the empty scene, the video's frame size (default: DIR/bg.png)\n"
    "  --mask FILE        the arena mask (default: DIR/mask.png; none: the whole frame)\n"
    "  --template FILE    the body template, pointing along +x (default: DIR/modelsmall.png)\n"
    "  --out DIR          where the reports go, created when missing (default: DIR)\n"
    "  --threshold N      background difference threshold, 0 to 254 (default: 30)\n"
    "  --birth-area N     a blob needs more quarter-size pixels than N to start a track\n"
    "                     (default: 0.001 of the quarter-size picture)\n"
    "  --frames N         track only the first N frames\n"
    "  --method M         classic (default): the documented method, unchanged; robust: one\n"
    "                     track per animal through meetings (see the README)\n"
    "  --fps F            frames per second for times and speeds, for videos whose own\n"
    "                     rate is wrong or missing (default: the video's; 30 if it has none)\n"
    "  --overlay-video FILE  also write the video with the tracks drawn on it, one colour\n"
    "                     per track, frame numbers stamped (.mp4 or .avi; off by default)\n"
    "  --use-mask         classic method: pixels outside the mask are never foreground\n"
    "                     (off by default; the robust method always uses the mask)\n"
    "  --quiet            print only errors\n"
    "  --version          print the version\n"
    "  --help             print this text\n"
    "\n"
    "Exit status: 0 done, 1 an input or output error, 2 a usage error.\n";

// An option that is not typed leaves its field as BatchOptions initialised it. The lower limit for
// --frames is 1, which keeps -1, the mark for every frame, out of the range a user can enter.
// --method records only the chosen value here; the caller has to ask parser.given after the parse
// and set methodGiven itself.
void declareBatchOptions(OptionParser& parser, BatchOptions& options) {
  parser.value("--dir", options.dir)
      .value("--video", options.video)
      .value("--background", options.background)
      .value("--mask", options.mask)
      .value("--template", options.model)
      .value("--out", options.out)
      .option("--threshold",
              [&options](const std::string& text) {
                // A callback is used because two fields change together: the number and the mark
                // that it was typed.
                options.tracker.threshold = parseNumber("--threshold", text, 0, kMaxThreshold);
                // Typing --threshold 30 leaves the number equal to the default, so only this mark
                // distinguishes it from no option at all.
                options.thresholdGiven = true;
              })
      .number("--birth-area", options.tracker.birthArea, 0, kMaxBirthArea)
      .number("--frames", options.frames, 1LL, 2147483647LL)
      .choice<Method>("--method", options.tracker.method,
                      {{"classic", Method::kClassic}, {"robust", Method::kRobust}})
      .number("--fps", options.fps, kMinFps, kMaxFps)
      .value("--overlay-video", options.overlayVideo)
      .flag("--use-mask", options.tracker.applyMask)
      .flag("--quiet", options.quiet)
      .alias("-q", "--quiet");
}

// Copies the values as they stand, so it has to be called after the parse and after methodGiven
// and commandLine are set; later changes to the BatchOptions do not reach the job.
JobSettings BatchOptions::jobSettings() const {
  JobSettings job;
  job.recording.path = dir;
  // The path is the folder in every case; a video named by the user travels separately. With --dir
  // run1 --video a.avi the path is run1, video is a.avi, and background, mask and model stay unset
  // for the job to fill.
  job.recording.pathIsFolder = true;
  job.recording.video = video;
  job.recording.background = background;
  job.recording.mask = mask;
  job.recording.model = model;
  job.recording.tracker = tracker;
  job.recording.thresholdGiven = thresholdGiven;
  job.recording.methodGiven = methodGiven;
  job.out = out;
  job.frames = frames;
  job.fps = fps;
  job.overlayVideo = overlayVideo;
  job.program = "trailscope-track";
  job.commandLine = commandLine;
  // quiet affects what the program prints and not the tracking, so it is passed as a named program
  // option instead of a job setting.
  job.programOptions = {{"quiet", RunRecord::Value(quiet)}};
  return job;
}

}  // namespace trailscope
