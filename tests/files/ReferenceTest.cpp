// vantrel-analyse --reference: the differences from a reference file against closed forms,
// over pink noise that Debian's sox makes and filters.

#include "support/AnalyseCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{

using namespace vt::test;

constexpr double pi = 3.14159265358979323846;

/** A biquad's coefficients, b0 b1 b2 a0 a1 a2. */
struct Biquad
{
    // The six stay as the cookbook gives them, not divided by a0. powerAt divides the two whole
    // polynomials, so their common scale cancels.
    double b0, b1, b2, a0, a1, a2;

    // Squared magnitude of the response at that frequency, found by evaluating the transfer
    // function on the unit circle. It is a power ratio, so callers take 10 log10 of it, not 20.
    double powerAt (double hz, double rate) const
    {
        const auto z = std::polar (1.0, -2.0 * pi * hz / rate);  // z^-1
        const auto h = (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z);
        return std::norm (h);
    }
};

// The equalisers of R. Bristow-Johnson's cookbook, as sox builds them: "equalizer f Nq g" is
// the peaking EQ of quality N, "bass"/"treble g f Ss" the shelves of slope S.
Biquad peaking (double hz, double q, double gainDb, double rate)
{
    // Dividing by 40 makes a the square root of the amplitude gain, since the response at hz works
    // out as a * a. For +6 dB, a is 1.41 and the peak is 2.0 times the amplitude.
    const auto a = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * hz / rate, alpha = std::sin (w) / (2.0 * q);
    return { 1.0 + alpha * a, -2.0 * std::cos (w), 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * std::cos (w), 1.0 - alpha / a };
}

// The low shelf reaches gainDb at 0 Hz and falls to 0 dB at half the sample rate; the high shelf
// does the reverse.
Biquad shelf (bool high, double hz, double slope, double gainDb, double rate)
{
    const auto a = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * hz / rate, c = std::cos (w);
    // At slope 1 the first term under the root vanishes and alpha is sin (w) / sqrt (2). A gentler
    // slope makes alpha larger: at 0.5 and 6 dB it is about 1.01 sin (w).
    const auto alpha = std::sin (w) / 2.0 * std::sqrt ((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
    const auto r = 2.0 * std::sqrt (a) * alpha;

    // The high shelf is the low one mirrored in frequency: c changes sign throughout, and so do
    // the middle coefficients b1 and a1.
    if (high)
        return { a * ((a + 1) + (a - 1) * c + r), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - r),
                 (a + 1) - (a - 1) * c + r, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - r };

    return { a * ((a + 1) - (a - 1) * c + r), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - r),
             (a + 1) + (a - 1) * c + r, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - r };
}

// The filter's gain over a third-octave band for pink noise (power density 1 / f): the band's
// power through the filter over its power without, by numerical integration in log frequency.
double bandGainDb (const Biquad& filter, double centre, double rate)
{
    constexpr int steps = 400;
    // The edges lie a sixth of an octave either side of the centre: for 1000 Hz, about 891 and
    // 1122 Hz.
    const auto low = std::log (centre) - std::log (2.0) / 6.0, high = std::log (centre) + std::log (2.0) / 6.0;
    auto sum = 0.0;
    // Pink noise has equal power in equal steps of log frequency, so the steps need no weights and
    // the plain mean of the filter's power is the band's ratio. Each step is sampled at its
    // middle.
    for (int i = 0; i < steps; ++i)
        sum += filter.powerAt (std::exp (low + (high - low) * (i + 0.5) / steps), rate);
    return 10.0 * std::log10 (sum / steps);
}

// Reads a JSON array of numbers. A null becomes NaN, which keeps the later bands at their own
// indices and fails any EXPECT_NEAR; a value that is not an array gives an empty vector, so
// callers check the size first.
std::vector<double> numbers (const juce::var& array)
{
    std::vector<double> out;
    if (const auto* a = array.getArray())
        for (const auto& v : *a)
            out.push_back (v.isVoid() ? std::nan ("") : (double) v);
    return out;
}

// Stereo pink noise from sox (repeatable), 30 s of 32-bit float at the rate.
std::string pinkNoise (int rate)
{
    const auto path = scratchFile ("reference-pink-" + std::to_string (rate) + ".wav");
    // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value.
    // The volume of 0.2 leaves 14 dB below full scale, more than the 6 dB boosts applied later.
    EXPECT_TRUE (sox ({ "-R", "-n", "-r", std::to_string (rate), "-c", "2", "-e", "floating-point", "-b", "32", path,
                        "synth", "30", "pinknoise", "vol", "0.2" }));
    return path;
}

// Writes the source through one sox effect to a new scratch file. The name must differ from the
// source's, as sox would otherwise overwrite its own input.
std::string filtered (const std::string& source, const std::string& name, const std::vector<std::string>& effect)
{
    const auto path = scratchFile (name);
    std::vector<std::string> args { "-R", source, "-e", "floating-point", "-b", "32", path };
    // sox takes effects after the output file, so they have to be appended last.
    args.insert (args.end(), effect.begin(), effect.end());
    EXPECT_TRUE (sox (args));
    return path;
}

// Measures the file against the reference and returns the "reference" object of its JSON element,
// or a void var when the output does not hold exactly one element.
juce::var referenceOf (const std::string& reference, const std::string& file)
{
    const auto run = runAnalyse ({ "--json", "--quiet", "--reference", reference, file });
    EXPECT_EQ (run.status, 0) << run.err;
    const auto files = jsonFiles (run.out);
    return files.size() == 1 ? files[0]["reference"] : juce::var();
}

std::vector<double> bandCentres()
{
    std::vector<double> centres;
    // Base-two thirds of an octave about 1 kHz: k = -17 gives 19.7 Hz and k = 13 gives 20159 Hz,
    // 31 bands in all.
    for (int k = -17; k <= 13; ++k)
        centres.push_back (1000.0 * std::exp2 (k / 3.0));
    return centres;
}

// Checks each band's measured difference against the gain computed from the same filter's
// coefficients, so neither sox nor the command is its own yardstick.
TEST (AnalyseReference, SpectrumDifferenceFollowsTheFiltersResponseAtEveryBand)
{
    struct Case
    {
        const char* name;
        // Used to make the noise and to integrate the response; it must equal the rate the
        // filter's coefficients were computed for.
        int rate;
        std::vector<std::string> effect;
        Biquad filter;
    };

    // The effect and the model beside it state the same filter twice and must change together.
    // Mind the order: "equalizer" takes frequency, width, gain, while "treble" and "bass" take the
    // gain first.
    const std::vector<Case> cases {
        { "peak +6 dB at 1 kHz, Q 1", 48000, { "equalizer", "1000", "1q", "6" }, peaking (1000, 1, 6, 48000) },
        { "peak -9 dB at 150 Hz, Q 2", 44100, { "equalizer", "150", "2q", "-9" }, peaking (150, 2, -9, 44100) },
        { "high shelf +6 dB at 3 kHz", 48000, { "treble", "6", "3000", "0.5s" }, shelf (true, 3000, 0.5, 6, 48000) },
        { "low shelf -6 dB at 200 Hz", 96000, { "bass", "-6", "200", "0.7s" }, shelf (false, 200, 0.7, -6, 96000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto pink = pinkNoise (c.rate);
        // The case's index gives each its own file name. It comes from the address of c, so c must
        // stay a reference into cases, not a copy.
        const auto eq = filtered (pink, std::string ("reference-eq-") + std::to_string (&c - cases.data()) + ".wav", c.effect);
        const auto reference = referenceOf (pink, eq);

        const auto difference = numbers (reference["spectrum_difference_db"]);
        const auto centres = numbers (reference["spectrum_band_centres_hz"]);
        const auto integrated = field (reference, "integrated_difference_lu");
        ASSERT_EQ (difference.size(), 31u);
        ASSERT_EQ (centres.size(), 31u);
        ASSERT_TRUE (integrated);
        // The match gain undoes the loudness difference: a file 2 LU louder than its reference
        // needs -2 dB.
        EXPECT_NEAR (*field (reference, "match_gain_db"), -*integrated, 1e-5);

        const auto expectedCentres = bandCentres();
        for (size_t b = 0; b < 31; ++b)
        {
            EXPECT_NEAR (centres[b], expectedCentres[b], 1e-9 * expectedCentres[b]);
            // Loudness-matched: the filter's gain less the loudness it added.
            EXPECT_NEAR (difference[b] + *integrated, bandGainDb (c.filter, centres[b], c.rate), 0.5)
                << "band " << centres[b] << " Hz";
        }
    }
}

// A plain change of level moves loudness and true peak by the same amount, so the range, the PLR
// (peak less loudness) and the matched spectrum must not move.
TEST (AnalyseReference, ItselfAndAQuieterCopyDifferOnlyInLevel)
{
    for (const auto rate : { 44100, 48000 })
    {
        SCOPED_TRACE (rate);
        const auto pink = pinkNoise (rate);
        const auto quieter = filtered (pink, "reference-quiet-" + std::to_string (rate) + ".wav", { "vol", "-6dB" });

        struct Expected
        {
            std::string file;
            double level;
        };

        for (const auto& e : { Expected { pink, 0.0 }, Expected { quieter, -6.0 } })
        {
            SCOPED_TRACE (e.file);
            const auto reference = referenceOf (pink, e.file);
            EXPECT_NEAR (*field (reference, "integrated_difference_lu"), e.level, 0.05);
            EXPECT_NEAR (*field (reference, "match_gain_db"), -e.level, 0.05);
            EXPECT_NEAR (*field (reference, "true_peak_difference_db"), e.level, 0.05);
            EXPECT_NEAR (*field (reference, "loudness_range_difference_lu"), 0.0, 0.05);
            EXPECT_NEAR (*field (reference, "plr_difference_lu"), 0.0, 0.05);
            EXPECT_EQ (reference["file"].toString(), juce::String (pink));
            // The reference's own loudness must not depend on which file is compared with it.
            EXPECT_NEAR (*field (reference, "integrated_lufs"), *field (referenceOf (pink, pink), "integrated_lufs"), 1e-6);

            const auto difference = numbers (reference["spectrum_difference_db"]);
            // Without this, an empty array would pass the loop below with nothing checked.
            ASSERT_EQ (difference.size(), 31u);
            for (const auto d : difference)
                EXPECT_NEAR (d, 0.0, 0.05);  // NaN (a null band) fails too
        }
    }
}

TEST (AnalyseReference, AMonoFileMatchesTheSameAudioOnTwoChannels)
{
    // Counted once, a mono file is 3.01 dB quieter than the same audio on both channels; the
    // spectra, loudness-matched, are the same.
    const auto pink = pinkNoise (48000);
    const auto mono = filtered (pink, "reference-mono.wav", { "remix", "1" });
    // Made from the mono file rather than the pink noise, so both channels hold exactly the
    // samples the mono file has.
    const auto twice = filtered (mono, "reference-dual.wav", { "remix", "1", "1" });
    // Two equal channels sum to twice the power of one, which is 3.01 dB.
    const auto monoGain = 10.0 * std::log10 (2.0);

    const auto reference = referenceOf (twice, mono);
    EXPECT_NEAR (*field (reference, "integrated_difference_lu"), -monoGain, 0.05);
    EXPECT_NEAR (*field (reference, "match_gain_db"), monoGain, 0.05);
    // Peaks are taken per channel, so doubling the channels leaves them alike. The mono file's
    // loudness is 3.01 lower with the same peak, which puts its PLR 3.01 higher.
    EXPECT_NEAR (*field (reference, "true_peak_difference_db"), 0.0, 0.05);
    EXPECT_NEAR (*field (reference, "plr_difference_lu"), monoGain, 0.05);
    for (const auto d : numbers (reference["spectrum_difference_db"]))
        EXPECT_NEAR (d, 0.0, 0.05);
}

TEST (AnalyseReference, TableAndCsvCarryTheDifferences)
{
    const auto pink = pinkNoise (48000);
    const auto quieter = filtered (pink, "reference-quiet-table.wav", { "vol", "-6dB" });

    const auto text = runAnalyse ({ "--quiet", "--reference", pink, quieter });
    EXPECT_EQ (text.status, 0) << text.err;
    // The whole line is matched up to its newline, signs included: a gain carries a plus, while a
    // zero difference has no sign.
    EXPECT_NE (text.out.find ("against reference " + pink + ": integrated -6.0 LU, LRA 0.0 LU, true peak -6.0 dB, PLR 0.0 LU, match gain +6.0 dB\n"),
               std::string::npos) << text.out;

    const auto csv = runAnalyse ({ "--csv", "--quiet", "--reference", pink, quieter, scratchFile ("reference-missing.wav") });
    EXPECT_EQ (csv.status, 2);
    const auto header = csv.out.substr (0, csv.out.find ("\r\n"));
    EXPECT_NE (header.find (",error,reference,integrated_difference_lu,loudness_range_difference_lu,true_peak_difference_db,"
                            "plr_difference_lu,match_gain_db"), std::string::npos) << header;

    // Every row has the header's columns, the failed file's reference columns empty.
    std::vector<std::string> rows;
    // Collects only rows ended by CRLF; the step of 2 skips the ending itself.
    for (size_t at = 0, end; (end = csv.out.find ("\r\n", at)) != std::string::npos; at = end + 2)
        rows.push_back (csv.out.substr (at, end - at));
    ASSERT_EQ (rows.size(), 3u);
    // Counts every comma, quoted or not, so the names and messages in these rows must hold none.
    const auto commas = [] (const std::string& s) { return std::count (s.begin(), s.end(), ','); };
    for (const auto& row : rows)
        EXPECT_EQ (commas (row), commas (header)) << row;
    // The integrated difference comes straight after the reference's path. Only its start is
    // matched, as the decimals are not fixed.
    EXPECT_NE (rows[1].find ("," + pink + ",-6"), std::string::npos) << rows[1];
    // Six columns follow the error (the reference and five differences); all empty, they leave six
    // commas at the end of the row.
    EXPECT_EQ (rows[2].substr (rows[2].size() - 6), ",,,,,,") << rows[2];
}

TEST (AnalyseReference, AReferenceTooShortOrSilentGivesNullsWithTheirReasons)
{
    const auto pink = pinkNoise (48000);
    const auto blip = scratchFile ("reference-blip.wav");
    // 1000 samples at 48 kHz last about 21 ms, far below one 400 ms block. The silent file is 5 s
    // long, so it has blocks but none passes the gate.
    writeWav (blip, { sine (1000, 0.5, 48000, 1000), sine (1000, 0.5, 48000, 1000) }, 48000);
    const auto silent = scratchFile ("reference-silent.wav");
    writeSilentWav (silent, 2, 48000, 5.0);

    struct Case
    {
        // The spectrum is compared after loudness matching, so its reason is the missing match
        // gain followed by the cause of that.
        std::string reference, integratedReason, spectrumReason;
    };

    for (const auto& c : { Case { blip, "the reference has none: shorter than one 400 ms block",
                                  "no match gain: the reference has none: shorter than one 400 ms block" },
                           Case { silent, "the reference has none: no 400 ms block above the -70 LUFS gate",
                                  "no match gain: the reference has none: no 400 ms block above the -70 LUFS gate" } })
    {
        SCOPED_TRACE (c.reference);
        const auto reference = referenceOf (c.reference, pink);
        EXPECT_FALSE (field (reference, "integrated_difference_lu"));
        EXPECT_FALSE (field (reference, "match_gain_db"));
        EXPECT_EQ (reference["null_reasons"]["integrated_difference_lu"].toString(), juce::String (c.integratedReason));
        EXPECT_EQ (reference["null_reasons"]["spectrum_difference_db"].toString(), juce::String (c.spectrumReason));
        const auto difference = reference["spectrum_difference_db"];
        // The array keeps its 31 places even when no band has a value.
        ASSERT_EQ (difference.size(), 31);
        for (const auto& d : *difference.getArray())
            EXPECT_TRUE (d.isVoid());
        // Even the short blip has a true peak to compare; only the silent reference may lack one.
        EXPECT_TRUE (field (reference, "true_peak_difference_db") || c.reference == silent);
    }
}

// Unlike a missing file to be measured, which still gets its row in the CSV, a missing reference
// ends the run with nothing on stdout.
TEST (AnalyseReference, AReferenceThatCannotBeMeasuredStopsTheCommand)
{
    const auto pink = pinkNoise (48000);
    const auto missing = scratchFile ("reference-none.wav");

    const auto run = runAnalyse ({ "--json", "--quiet", "--reference", missing, pink });
    EXPECT_EQ (run.status, 2);
    EXPECT_TRUE (run.out.empty()) << run.out;
    EXPECT_NE (run.err.find ("the reference " + missing + " cannot be measured: no such file"), std::string::npos) << run.err;

    // Mistakes in the arguments themselves exit with 64: no value after the option, an empty name,
    // and "-" given as both reference and file.
    for (const auto& args : { std::vector<std::string> { "--reference" }, { "--reference", "", pink }, { "--reference", "-", "-" } })
    {
        const auto usage = runAnalyse (args);
        EXPECT_EQ (usage.status, 64) << usage.err;
    }
}

} // namespace
