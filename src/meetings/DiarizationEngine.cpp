#include "meetings/DiarizationEngine.h"

#include "foundation/AppError.h"
#include "runtime/Fftw.h"
#include "runtime/RuntimeError.h"
#include "runtime/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <numeric>
#include <set>

namespace vorlex {

namespace {

using runtime::fftw;

constexpr int frameLength = 400; // 25 ms
constexpr int frameHop = 160;    // 10 ms
constexpr int fftSize = 512;
constexpr int bins = fftSize / 2 + 1;
constexpr int melFilters = 40;
constexpr double framesPerSecond = DiarizationEngine::sampleRate / frameHop;
// The speech-range finder's rule: a 50 ms stretch whose loudest sample passes this is audible.
constexpr int activityFrames = 800;
constexpr float activeLevel = 0.003f;
// A window with less voiced audio than this says too little about its voice.
constexpr int minimumVoicedFrames = 50;
// A window this near its run's direction continues it; the bound on runs keeps the clustering's
// nearest-neighbour search quadratic in runs, not windows.
constexpr float runThreshold = 0.7f;
constexpr size_t maximumRuns = 1500;
// Two clusters' mean directions this near are one voice; the resolver joins speakers of
// separate windows by the same measure at 0.45.
constexpr float sameVoiceDistance = 0.45f;
// A pause this short does not end a speaker's segment.
constexpr int bridgedFrames = 30;
// A window's raw features: the coefficients' means and spreads, then the log pitch's median and spread.
constexpr int pitchMedian = 2 * DiarizationEngine::coefficientCount;
constexpr int rawSize = DiarizationEngine::embeddingSize - 2;
// Pitch from the autocorrelation of the 40 ms round a frame's middle, between 60 and 400 Hz.
constexpr int pitchLength = 640;
constexpr int pitchFftSize = 1024;
constexpr int shortestLag = int(DiarizationEngine::sampleRate / 400);
constexpr int longestLag = int(DiarizationEngine::sampleRate / 60);
// A frame whose strongest autocorrelation peak passes this (against the window's own) is
// periodic, voiced speech; a window needs a few such frames for a pitch.
constexpr float periodicLevel = 0.45f;
constexpr size_t minimumPeriodicFrames = 5;
// The embedding's constant part: differences between windows that come to less than this
// (in the features' own measure, see embed) leave them near one another, so a voice alone
// in the audio stays one cluster however its sounds vary.
constexpr float sharedPart = 3.0f;
// The same within one cluster (see partVoices), where the differences left are smaller.
constexpr float innerSharedPart = 1.5f;
// How far, in windows (4.5 s), a stretch of speech reaches either side of a window in that look.
constexpr int stretchReach = 6;
// A window changes sides at most this often; it settles in two or three.
constexpr int reassignmentRounds = 10;
// Enough to find the main direction of a cluster's spread to within a few degrees.
constexpr int powerRounds = 30;
// A voice found only inside a cluster speaks at least this many separate stretches.
constexpr size_t minimumStretches = 3;
// No one feature outweighs the rest by more than this, so the pitch, which parts most voices
// by far, leaves the coefficients a say.
constexpr double largestGain = 2.0;
// The pitch also counts as it stands, from 150 Hz (between most men's and women's voices) by
// this much an octave: unlike the standardised features it means the same in every stretch
// diarised, so a stretch where one voice speaks alone still places that voice's centroid.
constexpr double pitchReference = 150.0;
constexpr double pitchPerOctave = 8.0;
// In the speakers' measure (see speakerEmbeddings): clusters whose pitch lies this near are told
// apart by their other features, which then weigh this much beside the pitch's unit part.
constexpr double samePitchOctaves = 0.25;
constexpr double spectralPart = 1.3;

// FFTW's planner is not thread-safe; executing a plan on new arrays is.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

double mel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double hertz(double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); }

float dot(std::span<const float> a, std::span<const float> b)
{
    float sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

// A group of runs: the sum of their unit directions, each times its windows, so that
// 1 − (Sa·Sb)/(na·nb) is the mean cosine distance over every pair of their windows' runs
// (average linkage) without a table of the pairs.
struct Group {
    std::vector<float> sum;
    int count = 0;
    std::vector<int> windows;
};

float linkage(const Group& a, const Group& b) { return 1.0f - dot(a.sum, b.sum) / float(a.count * b.count); }

// Neighbouring windows join a run while each lies near the run's mean direction. A run then
// counts as that direction once per window: a few seconds of one voice say more of the voice
// than any single window, whose 1.5 s are dominated by the sounds spoken in it.
std::vector<Group> runsOf(const std::vector<std::vector<float>>& embeddings, float threshold)
{
    std::vector<Group> runs;
    for (size_t i = 0; i < embeddings.size(); ++i) {
        bool joins = false;
        if (!runs.empty()) {
            const std::vector<float>& sum = runs.back().sum;
            const float norm = std::sqrt(dot(sum, sum));
            joins = norm > 0 && 1.0f - dot(embeddings[i], sum) / norm <= threshold;
        }
        if (!joins)
            runs.push_back({std::vector<float>(embeddings[i].size(), 0.0f), 0, {}});
        Group& run = runs.back();
        for (size_t d = 0; d < embeddings[i].size(); ++d)
            run.sum[d] += embeddings[i][d];
        ++run.count;
        run.windows.push_back(int(i));
    }
    for (Group& run : runs) {
        const float norm = std::sqrt(dot(run.sum, run.sum));
        for (float& v : run.sum)
            v = norm > 0 ? v / norm * float(run.count) : 0.0f;
    }
    return runs;
}

struct PitchPlans {
    fftwf_plan forward = nullptr;
    fftwf_plan backward = nullptr;
    std::vector<float> window;
    // The window's own autocorrelation, 1 at lag 0: what a periodic frame's is divided by.
    std::vector<float> correlation;
};

// The autocorrelation of in (pitchFftSize, zero-padded) into lags, through the power spectrum.
void autocorrelate(const PitchPlans& plans, float* in, fftwf_complex* spectrum, float* lags)
{
    fftw().fftwf_execute_dft_r2c(plans.forward, in, spectrum);
    for (int k = 0; k <= pitchFftSize / 2; ++k) {
        spectrum[k][0] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        spectrum[k][1] = 0;
    }
    fftw().fftwf_execute_dft_c2r(plans.backward, spectrum, lags);
}

// The log of the pitch of the 40 ms round centre; NaN where they are not periodic.
float logPitch(const PitchPlans& plans, std::span<const float> samples, ptrdiff_t centre, float* in,
               fftwf_complex* spectrum, float* lags)
{
    const ptrdiff_t first = centre - pitchLength / 2;
    const auto at = [&](int i) {
        const ptrdiff_t j = first + i;
        return j >= 0 && size_t(j) < samples.size() ? samples[size_t(j)] : 0.0f;
    };
    double mean = 0;
    for (int i = 0; i < pitchLength; ++i)
        mean += at(i);
    mean /= pitchLength;
    for (int i = 0; i < pitchLength; ++i)
        in[i] = float(at(i) - mean) * plans.window[size_t(i)];
    std::fill(in + pitchLength, in + pitchFftSize, 0.0f);
    autocorrelate(plans, in, spectrum, lags);
    constexpr float none = std::numeric_limits<float>::quiet_NaN();
    if (!(lags[0] > 0))
        return none;
    int best = -1;
    float strongest = 0;
    for (int lag = shortestLag; lag <= longestLag; ++lag) {
        const float r = lags[lag] / lags[0] / plans.correlation[size_t(lag)];
        if (r > strongest && lags[lag] >= lags[lag - 1] && lags[lag] >= lags[lag + 1]) {
            strongest = r;
            best = lag;
        }
    }
    if (best < 0 || strongest <= periodicLevel)
        return none;
    // The peak between whole lags, from the parabola through it and its neighbours.
    const double a = lags[best - 1], b = lags[best], c = lags[best + 1];
    const double bend = a - 2 * b + c;
    const double offset = bend < 0 ? 0.5 * (a - c) / bend : 0.0;
    return float(std::log(DiarizationEngine::sampleRate / (best + offset)));
}

// The windows' raw features (used: the windows that have them; besideStep: windows from one to
// the next that does not overlap it) as unit-length embeddings.
std::vector<std::vector<float>> embed(const std::vector<std::vector<float>>& raw, const std::vector<int>& used,
                                      int besideStep, float shared, double perOctave)
{
    std::vector<bool> member(raw.size(), false);
    for (int w : used)
        member[size_t(w)] = true;
    // Standardised over the file, each feature counted by how much of its spread the voices
    // make, then of unit length beside the shared part.
    std::vector<double> centre(rawSize, 0.0), spread(rawSize, 0.0);
    std::vector<int> known(rawSize, 0);
    for (int w : used)
        for (int d = 0; d < rawSize; ++d)
            if (const float v = raw[size_t(w)][size_t(d)]; !std::isnan(v)) {
                centre[size_t(d)] += v;
                ++known[size_t(d)];
            }
    for (int d = 0; d < rawSize; ++d)
        centre[size_t(d)] /= std::max(1, known[size_t(d)]);
    for (int w : used)
        for (int d = 0; d < rawSize; ++d)
            if (const float v = raw[size_t(w)][size_t(d)]; !std::isnan(v))
                spread[size_t(d)] += std::pow(v - centre[size_t(d)], 2);
    for (int d = 0; d < rawSize; ++d)
        spread[size_t(d)] = std::max(std::sqrt(spread[size_t(d)] / std::max(1, known[size_t(d)])), 1e-6);
    // Windows side by side without overlap are mostly one voice saying other sounds, so the
    // median of their differences measures what a voice's own sounds move a feature (the
    // median, so that the changes of speaker among them do not count); what the file's spread
    // holds beyond that is the voices'. A feature only the sounds move counts for nothing, which
    // leaves one voice's windows at the shared part.
    std::vector<double> gain(rawSize, 0.0);
    std::vector<float> differences;
    for (int d = 0; d < rawSize; ++d) {
        differences.clear();
        for (int w : used)
            if (size_t(w + besideStep) < raw.size() && member[size_t(w + besideStep)]) {
                const float a = raw[size_t(w)][size_t(d)], b = raw[size_t(w + besideStep)][size_t(d)];
                if (!std::isnan(a) && !std::isnan(b))
                    differences.push_back(std::fabs(a - b));
            }
        if (differences.size() < 4)
            continue;
        const auto middle = differences.begin() + ptrdiff_t(differences.size() / 2);
        std::nth_element(differences.begin(), middle, differences.end());
        // The median of |a − b| for two normal draws is 0.954 of their deviation.
        const double own = std::max(double(*middle) / 0.954, 1e-6);
        const double voices = spread[size_t(d)] * spread[size_t(d)] / (own * own) - 1;
        gain[size_t(d)] = voices > 0 ? std::min(largestGain, std::sqrt(voices)) : 0.0;
    }
    // The spreads count half as much as the means: they follow the sounds more.
    for (int c = 0; c < DiarizationEngine::coefficientCount; ++c)
        gain[size_t(DiarizationEngine::coefficientCount + c)] *= 0.5;
    std::vector<std::vector<float>> embeddings;
    embeddings.reserve(used.size());
    for (int w : used) {
        std::vector<float> e(DiarizationEngine::embeddingSize, 0.0f);
        for (int d = 0; d < rawSize; ++d)
            if (const float v = raw[size_t(w)][size_t(d)]; !std::isnan(v))
                e[size_t(d)] = float(gain[size_t(d)] * (v - centre[size_t(d)]) / spread[size_t(d)]);
        e[size_t(rawSize)] = shared;
        if (const float p = raw[size_t(w)][size_t(pitchMedian)]; !std::isnan(p))
            e[size_t(rawSize + 1)] = float(perOctave * (double(p) - std::log(pitchReference)) / std::numbers::ln2);
        const float norm = std::sqrt(dot(e, e));
        for (float& v : e)
            v /= norm;
        embeddings.push_back(std::move(e));
    }
    return embeddings;
}

// The windows of one cluster (unit vectors, and each one's stretch of speech) in two halves by
// spherical 2-means, started from the main direction of their spread; all in one when the
// halves' mean directions lie as near as one voice's, or either half holds fewer than
// minimumWindows or fewer than minimumStretches stretches (a few sentences of one voice
// differ by what they say).
std::vector<int> halves(const std::vector<std::vector<float>>& vectors, const std::vector<int>& stretchOf,
                        int minimumWindows)
{
    const size_t n = vectors.size(), dims = vectors.front().size();
    std::vector<int> parts(n, 0);
    std::vector<float> mean(dims, 0.0f);
    for (const auto& v : vectors)
        for (size_t d = 0; d < dims; ++d)
            mean[d] += v[d] / float(n);
    const auto along = [&](size_t k, const std::vector<float>& direction) {
        float sum = 0;
        for (size_t d = 0; d < dims; ++d)
            sum += (vectors[k][d] - mean[d]) * direction[d];
        return sum;
    };
    // The main direction by power iteration, from the vector farthest from the mean.
    std::vector<float> direction(dims, 0.0f);
    float farthest = -1;
    for (size_t k = 0; k < n; ++k) {
        std::vector<float> offset(dims);
        for (size_t d = 0; d < dims; ++d)
            offset[d] = vectors[k][d] - mean[d];
        if (const float distance = dot(offset, offset); distance > farthest) {
            farthest = distance;
            direction = std::move(offset);
        }
    }
    for (int round = 0; round < powerRounds; ++round) {
        std::vector<float> next(dims, 0.0f);
        for (size_t k = 0; k < n; ++k) {
            const float a = along(k, direction);
            for (size_t d = 0; d < dims; ++d)
                next[d] += a * (vectors[k][d] - mean[d]);
        }
        const float norm = std::sqrt(dot(next, next));
        if (!(norm > 0))
            return parts;
        for (size_t d = 0; d < dims; ++d)
            direction[d] = next[d] / norm;
    }
    for (size_t k = 0; k < n; ++k)
        parts[k] = along(k, direction) > 0 ? 1 : 0;
    std::vector<std::vector<float>> sums;
    const auto sum = [&] {
        sums.assign(2, std::vector<float>(dims, 0.0f));
        for (size_t k = 0; k < n; ++k)
            for (size_t d = 0; d < dims; ++d)
                sums[size_t(parts[k])][d] += vectors[k][d];
    };
    for (int round = 0; round < reassignmentRounds; ++round) {
        sum();
        const float norm0 = std::sqrt(dot(sums[0], sums[0])), norm1 = std::sqrt(dot(sums[1], sums[1]));
        if (!(norm0 > 0) || !(norm1 > 0))
            break;
        bool moved = false;
        for (size_t k = 0; k < n; ++k) {
            const int part = dot(vectors[k], sums[1]) / norm1 > dot(vectors[k], sums[0]) / norm0 ? 1 : 0;
            moved = moved || part != parts[k];
            parts[k] = part;
        }
        if (!moved)
            break;
    }
    sum();
    std::set<int> stretches[2];
    for (size_t k = 0; k < n; ++k)
        stretches[parts[k]].insert(stretchOf[k]);
    const auto ones = std::count(parts.begin(), parts.end(), 1);
    const float products = dot(sums[0], sums[0]) * dot(sums[1], sums[1]);
    const bool apart = products > 0 && 1.0f - dot(sums[0], sums[1]) / std::sqrt(products) > sameVoiceDistance;
    if (!apart || ones < minimumWindows || ptrdiff_t(n) - ones < minimumWindows
        || std::min(stretches[0].size(), stretches[1].size()) < minimumStretches)
        std::fill(parts.begin(), parts.end(), 0);
    else if (parts.front() == 1)
        for (int& p : parts)
            p = 1 - p;
    return parts;
}

// A second look inside each cluster: standardised and weighted over its own windows, the
// features that part voices of one pitch are no longer drowned by what parts that pitch from the
// others'. The pitch in absolute terms, which the cluster's voices share, does not count, and the
// shared part is smaller, and each window counts with its stretch of speech (segments: its id, one
// per used window). The cluster is then halved (see halves); a voice found only by this look
// needs twice a cluster's least speech. Each window then goes to the nearer part's mean
// direction, judged with the windows overlapping it.
std::vector<int> partVoices(const std::vector<std::vector<float>>& raw, const std::vector<int>& used, int besideStep,
                            const std::vector<int>& segments, const std::vector<int>& labels,
                            int minimumWindows)
{
    const int clusters = labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1;
    std::vector<int> parted(labels.size(), 0);
    int next = 0;
    for (int label = 0; label < clusters; ++label) {
        std::vector<size_t> members;
        std::vector<int> windows;
        for (size_t i = 0; i < labels.size(); ++i)
            if (labels[i] == label) {
                members.push_back(i);
                windows.push_back(used[i]);
            }
        std::vector<int> parts(members.size(), 0);
        if (members.size() >= size_t(4 * minimumWindows)) {
            std::vector<std::vector<float>> inside = embed(raw, windows, besideStep, innerSharedPart, 0.0);
            // Each window counts as the mean direction of its stretch of speech round it (up to
            // stretchReach windows either side, none past a pause): one voice speaks a stretch, and a
            // window's few sounds blur what the voice adds.
            std::vector<std::vector<float>> stretches(inside.size(), std::vector<float>(inside.front().size(), 0.0f));
            for (size_t k = 0; k < inside.size(); ++k) {
                for (size_t j = k; j < inside.size() && windows[j] - windows[k] <= stretchReach; ++j)
                    if (segments[members[j]] == segments[members[k]])
                        for (size_t d = 0; d < inside[k].size(); ++d) {
                            stretches[k][d] += inside[j][d];
                            if (j != k)
                                stretches[j][d] += inside[k][d];
                        }
            }
            for (std::vector<float>& sum : stretches) {
                const float norm = std::sqrt(dot(sum, sum));
                for (float& v : sum)
                    v /= norm;
            }
            inside = std::move(stretches);
            std::vector<int> stretchOf;
            for (const size_t member : members)
                stretchOf.push_back(segments[member]);
            parts = halves(inside, stretchOf, 2 * minimumWindows);
            const int partCount = *std::max_element(parts.begin(), parts.end()) + 1;
            std::vector<std::vector<float>> together = inside;
            const auto add = [&](size_t k, size_t j) {
                for (size_t d = 0; d < inside[k].size(); ++d)
                    together[k][d] += inside[j][d];
            };
            for (size_t k = 0; k < inside.size(); ++k) {
                if (k > 0 && windows[k - 1] == windows[k] - 1)
                    add(k, k - 1);
                if (k + 1 < inside.size() && windows[k + 1] == windows[k] + 1)
                    add(k, k + 1);
            }
            for (int round = 0; partCount > 1 && round < reassignmentRounds; ++round) {
                std::vector<std::vector<float>> directions(size_t(partCount),
                                                           std::vector<float>(inside.front().size(), 0.0f));
                for (size_t k = 0; k < inside.size(); ++k)
                    for (size_t d = 0; d < inside[k].size(); ++d)
                        directions[size_t(parts[k])][d] += inside[k][d];
                bool moved = false;
                for (size_t k = 0; k < inside.size(); ++k) {
                    int nearest = parts[k];
                    float nearestCosine = -std::numeric_limits<float>::infinity();
                    for (int c = 0; c < partCount; ++c) {
                        const std::vector<float>& direction = directions[size_t(c)];
                        const float norm = std::sqrt(dot(direction, direction));
                        const float cosine = norm > 0 ? dot(together[k], direction) / norm : -1.0f;
                        if (cosine > nearestCosine) {
                            nearestCosine = cosine;
                            nearest = c;
                        }
                    }
                    moved = moved || nearest != parts[k];
                    parts[k] = nearest;
                }
                if (!moved)
                    break;
            }
            // A part the moves left with too little speech was no voice of its own.
            std::vector<int> sizes(size_t(partCount), 0);
            for (const int part : parts)
                ++sizes[size_t(part)];
            if (std::any_of(sizes.begin(), sizes.end(), [&](int size) { return size < 2 * minimumWindows; }))
                std::fill(parts.begin(), parts.end(), 0);
        }
        int most = 0;
        for (size_t k = 0; k < members.size(); ++k) {
            parted[members[k]] = next + parts[k];
            most = std::max(most, parts[k]);
        }
        next += most + 1;
    }
    // Numbered again by first appearance.
    std::vector<int> numbered(size_t(next), -1), result(labels.size());
    int counted = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
        int& n = numbered[size_t(parted[i])];
        if (n < 0)
            n = counted++;
        result[i] = n;
    }
    return result;
}

// The eigenvalues (largest first) and unit eigenvectors (rows) of a small symmetric matrix, by
// Jacobi rotations.
void eigenpairs(std::vector<std::vector<double>> a, std::vector<double>& values, std::vector<std::vector<double>>& vectors)
{
    const size_t n = a.size();
    std::vector<std::vector<double>> v(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i)
        v[i][i] = 1;
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = 0;
        for (size_t p = 0; p < n; ++p)
            for (size_t q = p + 1; q < n; ++q)
                off += a[p][q] * a[p][q];
        if (off < 1e-24)
            break;
        for (size_t p = 0; p < n; ++p)
            for (size_t q = p + 1; q < n; ++q) {
                if (std::fabs(a[p][q]) < 1e-300)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (size_t k = 0; k < n; ++k) {
                    const double kp = a[k][p], kq = a[k][q];
                    a[k][p] = c * kp - s * kq;
                    a[k][q] = s * kp + c * kq;
                }
                for (size_t k = 0; k < n; ++k) {
                    const double pk = a[p][k], qk = a[q][k];
                    a[p][k] = c * pk - s * qk;
                    a[q][k] = s * pk + c * qk;
                }
                for (size_t k = 0; k < n; ++k) {
                    const double kp = v[k][p], kq = v[k][q];
                    v[k][p] = c * kp - s * kq;
                    v[k][q] = s * kp + c * kq;
                }
            }
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return a[x][x] > a[y][y]; });
    values.clear();
    vectors.clear();
    for (const size_t i : order) {
        values.push_back(a[i][i]);
        std::vector<double> column(n);
        for (size_t k = 0; k < n; ++k)
            column[k] = v[k][i];
        vectors.push_back(std::move(column));
    }
}

// The measure the speakers' centroids are taken in, one unit vector per used window, so that
// speakers of separately diarised stretches can be matched. Its first part is the pitch in
// absolute terms beside a constant, of unit length: it places a voice the same way whoever else
// speaks, and it alone parts voices of different pitch. The rest parts clusters of one pitch
// (within samePitchOctaves): their windows' features in units of the variation inside a
// cluster, projected on the directions between the clusters' means, each direction scaled so
// the means spread by one along it and weighted by the share of its spread that parts them.
// With the first-look measure, whose standardisation is over the whole stretch, voices of one
// pitch would lie near one another.
std::vector<std::vector<float>> speakerEmbeddings(const std::vector<std::vector<float>>& raw,
                                                  const std::vector<int>& used, const std::vector<int>& labels)
{
    const size_t n = used.size();
    const int clusters = labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1;
    // Unknown values (the pitch of a window with few periodic frames) at the feature's mean.
    std::vector<double> known(rawSize, 0.0), knownCount(rawSize, 0.0);
    for (const int w : used)
        for (int d = 0; d < rawSize; ++d)
            if (const float v = raw[size_t(w)][size_t(d)]; !std::isnan(v)) {
                known[size_t(d)] += v;
                knownCount[size_t(d)] += 1;
            }
    std::vector<std::vector<double>> x(n, std::vector<double>(rawSize));
    for (size_t i = 0; i < n; ++i)
        for (int d = 0; d < rawSize; ++d) {
            const float v = raw[size_t(used[i])][size_t(d)];
            x[i][size_t(d)] = std::isnan(v) ? known[size_t(d)] / std::max(1.0, knownCount[size_t(d)]) : v;
        }
    std::vector<std::vector<double>> means(size_t(clusters), std::vector<double>(rawSize, 0.0));
    std::vector<int> sizes(size_t(clusters), 0);
    for (size_t i = 0; i < n; ++i) {
        ++sizes[size_t(labels[i])];
        for (int d = 0; d < rawSize; ++d)
            means[size_t(labels[i])][size_t(d)] += x[i][size_t(d)];
    }
    for (int k = 0; k < clusters; ++k)
        for (double& m : means[size_t(k)])
            m /= std::max(1, sizes[size_t(k)]);
    std::vector<double> inner(rawSize, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (int d = 0; d < rawSize; ++d)
            inner[size_t(d)] += std::pow(x[i][size_t(d)] - means[size_t(labels[i])][size_t(d)], 2);
    for (double& s : inner)
        s = std::max(std::sqrt(s / double(n)), 1e-6);
    for (auto& row : x)
        for (int d = 0; d < rawSize; ++d)
            row[size_t(d)] /= inner[size_t(d)];
    for (auto& mean : means)
        for (int d = 0; d < rawSize; ++d)
            mean[size_t(d)] /= inner[size_t(d)];

    // Each cluster's pitch: the median of its windows'; clusters without one stand alone.
    std::vector<double> pitch(size_t(clusters), std::numeric_limits<double>::quiet_NaN());
    for (int k = 0; k < clusters; ++k) {
        std::vector<float> pitches;
        for (size_t i = 0; i < n; ++i)
            if (const float p = raw[size_t(used[i])][size_t(pitchMedian)]; labels[i] == k && !std::isnan(p))
                pitches.push_back(p);
        if (!pitches.empty()) {
            std::nth_element(pitches.begin(), pitches.begin() + ptrdiff_t(pitches.size() / 2), pitches.end());
            pitch[size_t(k)] = pitches[pitches.size() / 2];
        }
    }
    std::vector<int> byPitch;
    for (int k = 0; k < clusters; ++k)
        if (!std::isnan(pitch[size_t(k)]))
            byPitch.push_back(k);
    std::sort(byPitch.begin(), byPitch.end(), [&](int a, int b) { return pitch[size_t(a)] < pitch[size_t(b)]; });
    std::vector<std::vector<int>> groups;
    for (size_t j = 0; j < byPitch.size(); ++j) {
        if (j == 0 || pitch[size_t(byPitch[j])] - pitch[size_t(byPitch[j - 1])] > samePitchOctaves * std::numbers::ln2)
            groups.emplace_back();
        groups.back().push_back(byPitch[j]);
    }

    std::vector<std::vector<double>> parts(n, std::vector<double>(rawSize, 0.0));
    for (const std::vector<int>& group : groups) {
        const size_t g = group.size();
        if (g < 2)
            continue;
        std::vector<double> centre(rawSize, 0.0);
        for (const int k : group)
            for (int d = 0; d < rawSize; ++d)
                centre[size_t(d)] += means[size_t(k)][size_t(d)] / double(g);
        // The between-cluster spread through the clusters' g × g table of products.
        std::vector<std::vector<double>> products(g, std::vector<double>(g, 0.0));
        for (size_t a = 0; a < g; ++a)
            for (size_t b = 0; b < g; ++b)
                for (int d = 0; d < rawSize; ++d)
                    products[a][b] += (means[size_t(group[a])][size_t(d)] - centre[size_t(d)])
                            * (means[size_t(group[b])][size_t(d)] - centre[size_t(d)]) / double(g);
        std::vector<double> values;
        std::vector<std::vector<double>> vectors;
        eigenpairs(products, values, vectors);
        std::vector<bool> member(size_t(clusters), false);
        for (const int k : group)
            member[size_t(k)] = true;
        for (size_t e = 0; e + 1 < g; ++e) {
            if (!(values[e] > 1e-9))
                break;
            std::vector<double> direction(rawSize, 0.0);
            for (size_t a = 0; a < g; ++a)
                for (int d = 0; d < rawSize; ++d)
                    direction[size_t(d)] +=
                        vectors[e][a] * (means[size_t(group[a])][size_t(d)] - centre[size_t(d)]);
            const double length = std::sqrt(std::inner_product(direction.begin(), direction.end(), direction.begin(), 0.0));
            for (double& v : direction)
                v /= length;
            std::vector<double> along(n, 0.0), clusterAlong(size_t(clusters), 0.0);
            double within = 0;
            size_t counted = 0;
            for (size_t i = 0; i < n; ++i)
                if (member[size_t(labels[i])])
                    for (int d = 0; d < rawSize; ++d)
                        along[i] += (x[i][size_t(d)] - centre[size_t(d)]) * direction[size_t(d)];
            for (const int k : group)
                for (int d = 0; d < rawSize; ++d)
                    clusterAlong[size_t(k)] += (means[size_t(k)][size_t(d)] - centre[size_t(d)]) * direction[size_t(d)];
            for (size_t i = 0; i < n; ++i)
                if (member[size_t(labels[i])]) {
                    within += std::pow(along[i] - clusterAlong[size_t(labels[i])], 2);
                    ++counted;
                }
            within = std::max(within / double(counted), 1e-12);
            const double share = values[e] / (values[e] + within);
            const double scale = std::sqrt(share / values[e]);
            for (size_t i = 0; i < n; ++i)
                if (member[size_t(labels[i])])
                    for (int d = 0; d < rawSize; ++d)
                        parts[i][size_t(d)] += along[i] * scale * direction[size_t(d)];
        }
    }

    std::vector<std::vector<float>> embeddings;
    embeddings.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        double p = raw[size_t(used[i])][size_t(pitchMedian)];
        if (std::isnan(p))
            p = pitch[size_t(labels[i])];
        const double octaves = std::isnan(p) ? 0.0 : (p - std::log(pitchReference)) / std::numbers::ln2;
        const double pitchPart = pitchPerOctave * octaves;
        const double norm = std::hypot(double(sharedPart), pitchPart);
        std::vector<float> e(DiarizationEngine::embeddingSize);
        e[0] = float(sharedPart / norm);
        e[1] = float(pitchPart / norm);
        for (int d = 0; d < rawSize; ++d)
            e[size_t(2 + d)] = float(spectralPart * parts[i][size_t(d)]);
        const float length = std::sqrt(dot(e, e));
        for (float& v : e)
            v /= length;
        embeddings.push_back(std::move(e));
    }
    return embeddings;
}

} // namespace

struct DiarizationEngine::Plan {
    fftwf_plan plan = nullptr;
    PitchPlans pitch;
    std::vector<float> window;
    // melFilters rows of bins weights.
    std::vector<float> filters;
    // coefficientCount rows of melFilters: the DCT-II from the second coefficient on (the first is loudness).
    std::vector<float> dct;

    ~Plan()
    {
        const std::lock_guard lock(plannerMutex());
        for (fftwf_plan p : {plan, pitch.forward, pitch.backward})
            if (p)
                fftw().fftwf_destroy_plan(p);
    }
};

DiarizationEngine::DiarizationEngine(Config config)
    : m_config(config)
    , m_pool(std::make_unique<runtime::ThreadPool>(
          std::clamp(config.segmentationWorkers, 1, runtime::ThreadPool::allowedThreads())))
    , m_plan(std::make_unique<Plan>())
{
    try {
        fftw();
    } catch (const runtime::RuntimeError& error) {
        throw AppError(QString::fromStdString(error.what()));
    }
    {
        const std::lock_guard lock(plannerMutex());
        float* in = fftw().fftwf_alloc_real(fftSize);
        fftwf_complex* out = fftw().fftwf_alloc_complex(bins);
        m_plan->plan = in && out ? fftw().fftwf_plan_dft_r2c_1d(fftSize, in, out, FFTW_ESTIMATE) : nullptr;
        fftw().fftwf_free(in);
        fftw().fftwf_free(out);
        float* pitchIn = fftw().fftwf_alloc_real(pitchFftSize);
        fftwf_complex* pitchOut = fftw().fftwf_alloc_complex(pitchFftSize / 2 + 1);
        if (pitchIn && pitchOut) {
            m_plan->pitch.forward
                = fftw().fftwf_plan_dft_r2c_1d(pitchFftSize, pitchIn, pitchOut, FFTW_ESTIMATE);
            m_plan->pitch.backward
                = fftw().fftwf_plan_dft_c2r_1d(pitchFftSize, pitchOut, pitchIn, FFTW_ESTIMATE);
        }
        fftw().fftwf_free(pitchIn);
        fftw().fftwf_free(pitchOut);
    }
    PitchPlans& pitch = m_plan->pitch;
    if (!m_plan->plan || !pitch.forward || !pitch.backward)
        throw AppError(QStringLiteral("the FFT could not be planned"));
    pitch.window.resize(pitchLength);
    for (int i = 0; i < pitchLength; ++i)
        pitch.window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (pitchLength - 1)));
    {
        float* in = fftw().fftwf_alloc_real(pitchFftSize);
        fftwf_complex* spectrum = fftw().fftwf_alloc_complex(pitchFftSize / 2 + 1);
        float* lags = fftw().fftwf_alloc_real(pitchFftSize);
        if (in && spectrum && lags) {
            std::copy(pitch.window.begin(), pitch.window.end(), in);
            std::fill(in + pitchLength, in + pitchFftSize, 0.0f);
            autocorrelate(pitch, in, spectrum, lags);
            pitch.correlation.resize(pitchFftSize);
            for (int i = 0; i < pitchFftSize; ++i)
                pitch.correlation[size_t(i)] = lags[i] / lags[0];
        }
        fftw().fftwf_free(in);
        fftw().fftwf_free(spectrum);
        fftw().fftwf_free(lags);
        if (pitch.correlation.empty())
            throw AppError(QStringLiteral("out of memory for the FFT"));
    }
    m_plan->window.resize(frameLength);
    for (int i = 0; i < frameLength; ++i)
        m_plan->window[size_t(i)] = float(0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (frameLength - 1)));
    m_plan->filters.assign(size_t(melFilters * bins), 0.0f);
    const double low = mel(20), high = mel(7600);
    for (int m = 0; m < melFilters; ++m) {
        const double left = hertz(low + (high - low) * m / (melFilters + 1));
        const double centre = hertz(low + (high - low) * (m + 1) / (melFilters + 1));
        const double right = hertz(low + (high - low) * (m + 2) / (melFilters + 1));
        for (int k = 0; k < bins; ++k) {
            const double f = k * sampleRate / fftSize;
            double w = 0;
            if (f > left && f <= centre)
                w = (f - left) / (centre - left);
            else if (f > centre && f < right)
                w = (right - f) / (right - centre);
            m_plan->filters[size_t(m * bins + k)] = float(w);
        }
    }
    m_plan->dct.resize(size_t(coefficientCount * melFilters));
    for (int c = 0; c < coefficientCount; ++c)
        for (int m = 0; m < melFilters; ++m)
            m_plan->dct[size_t(c * melFilters + m)] =
                float(std::sqrt(2.0 / melFilters) * std::cos(std::numbers::pi * (c + 1) * (m + 0.5) / melFilters));
}

DiarizationEngine::~DiarizationEngine() = default;

DiarizationResult DiarizationEngine::diarize(std::span<const float> samples)
{
    DiarizationResult result;
    if (samples.size() < size_t(frameLength))
        return result;
    const int frames = int((samples.size() - frameLength) / frameHop) + 1;

    // Voice activity by 50 ms stretches; a frame is voiced when the stretch its middle lies in is.
    const size_t stretches = (samples.size() + activityFrames - 1) / activityFrames;
    std::vector<bool> active(stretches);
    for (size_t s = 0; s < stretches; ++s) {
        float loudest = 0;
        for (size_t i = s * activityFrames; i < std::min(samples.size(), (s + 1) * activityFrames); ++i)
            loudest = std::max(loudest, std::fabs(samples[i]));
        active[s] = loudest > activeLevel;
    }
    std::vector<uint8_t> voiced(static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f)
        voiced[size_t(f)] = active[size_t(f * frameHop + frameLength / 2) / activityFrames];

    // MFCCs and pitch, frame ranges on the workers.
    std::vector<float> mfcc(size_t(frames) * coefficientCount, 0.0f);
    std::vector<float> pitch(size_t(frames), std::numeric_limits<float>::quiet_NaN());
    const Plan& plan = *m_plan;
    struct Scratch {
        float* in = nullptr;
        fftwf_complex* out = nullptr;
        float* pitchIn = nullptr;
        fftwf_complex* pitchSpectrum = nullptr;
        float* lags = nullptr;
        std::vector<float> power = std::vector<float>(bins);
        std::vector<float> energies = std::vector<float>(melFilters);
    };
    std::vector<Scratch> scratch(size_t(m_pool->size()));
    for (Scratch& s : scratch) {
        s.in = fftw().fftwf_alloc_real(fftSize);
        s.out = fftw().fftwf_alloc_complex(bins);
        s.pitchIn = fftw().fftwf_alloc_real(pitchFftSize);
        s.pitchSpectrum = fftw().fftwf_alloc_complex(pitchFftSize / 2 + 1);
        s.lags = fftw().fftwf_alloc_real(pitchFftSize);
    }
    const bool allocated = std::all_of(scratch.begin(), scratch.end(), [](const Scratch& s) {
        return s.in && s.out && s.pitchIn && s.pitchSpectrum && s.lags;
    });
    if (allocated) {
        m_pool->runRanges(frames, 64, [&](int begin, int end, int worker) {
            Scratch& s = scratch[size_t(worker)];
            for (int f = begin; f < end; ++f) {
                if (!voiced[size_t(f)])
                    continue;
                const float* x = samples.data() + size_t(f) * frameHop;
                for (int i = 0; i < frameLength; ++i)
                    s.in[i] = (x[i] - 0.97f * (i > 0 ? x[i - 1] : x[0])) * plan.window[size_t(i)];
                std::fill(s.in + frameLength, s.in + fftSize, 0.0f);
                fftw().fftwf_execute_dft_r2c(plan.plan, s.in, s.out);
                for (int k = 0; k < bins; ++k)
                    s.power[size_t(k)] = s.out[k][0] * s.out[k][0] + s.out[k][1] * s.out[k][1];
                for (int m = 0; m < melFilters; ++m) {
                    const float e = dot(std::span(plan.filters).subspan(size_t(m * bins), bins), s.power);
                    s.energies[size_t(m)] = std::log(std::max(e, 1e-10f));
                }
                float* out = mfcc.data() + size_t(f) * coefficientCount;
                for (int c = 0; c < coefficientCount; ++c)
                    out[c] = dot(std::span(plan.dct).subspan(size_t(c * melFilters), melFilters), s.energies);
                pitch[size_t(f)] = logPitch(plan.pitch, samples, ptrdiff_t(f) * frameHop + frameLength / 2, s.pitchIn,
                                            s.pitchSpectrum, s.lags);
            }
        });
    }
    for (Scratch& s : scratch) {
        fftw().fftwf_free(s.in);
        fftw().fftwf_free(s.out);
        fftw().fftwf_free(s.pitchIn);
        fftw().fftwf_free(s.pitchSpectrum);
        fftw().fftwf_free(s.lags);
    }
    if (!allocated)
        throw AppError(QStringLiteral("out of memory for the FFT"));

    // The file's mean over its voiced frames goes: what the channel adds to every voice alike.
    std::vector<double> mean(coefficientCount, 0.0);
    const int64_t voicedCount = std::count(voiced.begin(), voiced.end(), uint8_t(1));
    if (voicedCount == 0)
        return result;
    for (int f = 0; f < frames; ++f)
        if (voiced[size_t(f)])
            for (int c = 0; c < coefficientCount; ++c)
                mean[size_t(c)] += mfcc[size_t(f) * coefficientCount + size_t(c)];
    for (double& m : mean)
        m /= double(voicedCount);
    for (int f = 0; f < frames; ++f)
        if (voiced[size_t(f)])
            for (int c = 0; c < coefficientCount; ++c)
                mfcc[size_t(f) * coefficientCount + size_t(c)] -= float(mean[size_t(c)]);

    // One embedding a window: the mean and the spread of its voiced frames' coefficients, the
    // median and the spread of its periodic frames' log pitch (NaN when it has too few).
    const int span = int(windowSeconds * framesPerSecond);
    const int hop = m_config.fullRedundancySegmentation ? span / 2 : span;
    const int windowCount = frames <= span ? 1 : (frames - span + hop - 1) / hop + 1;
    std::vector<std::vector<float>> raw(static_cast<size_t>(windowCount));
    m_pool->run(windowCount, [&](int w, int) {
        const int first = w * hop, last = std::min(frames, first + span);
        std::vector<double> sum(coefficientCount, 0.0), squares(coefficientCount, 0.0);
        std::vector<float> pitches;
        int n = 0;
        for (int f = first; f < last; ++f) {
            if (!voiced[size_t(f)])
                continue;
            ++n;
            if (!std::isnan(pitch[size_t(f)]))
                pitches.push_back(pitch[size_t(f)]);
            for (int c = 0; c < coefficientCount; ++c) {
                const double v = mfcc[size_t(f) * coefficientCount + size_t(c)];
                sum[size_t(c)] += v;
                squares[size_t(c)] += v * v;
            }
        }
        if (n < minimumVoicedFrames)
            return;
        std::vector<float> e(rawSize, std::numeric_limits<float>::quiet_NaN());
        for (int c = 0; c < coefficientCount; ++c) {
            const double m = sum[size_t(c)] / n;
            e[size_t(c)] = float(m);
            e[size_t(coefficientCount + c)] = float(std::sqrt(std::max(0.0, squares[size_t(c)] / n - m * m)));
        }
        if (pitches.size() >= minimumPeriodicFrames) {
            const double m = std::accumulate(pitches.begin(), pitches.end(), 0.0) / double(pitches.size());
            double squared = 0;
            for (const float p : pitches)
                squared += (p - m) * (p - m);
            std::nth_element(pitches.begin(), pitches.begin() + ptrdiff_t(pitches.size() / 2), pitches.end());
            e[size_t(pitchMedian)] = pitches[pitches.size() / 2];
            e[size_t(pitchMedian + 1)] = float(std::sqrt(squared / double(pitches.size())));
        }
        raw[size_t(w)] = std::move(e);
    });

    std::vector<int> used;
    for (int w = 0; w < windowCount; ++w)
        if (!raw[size_t(w)].empty())
            used.push_back(w);
    if (used.empty()) {
        result.segments.push_back({{}, 0.0f, float(double(frames) / framesPerSecond)});
        return result;
    }
    std::vector<std::vector<float>> embeddings = embed(raw, used, span / hop, sharedPart, pitchPerOctave);

    const int minimumWindows = int(std::ceil(m_config.minimumClusterSeconds * framesPerSecond / hop - 1e-9));
    // Each embedded window's stretch of speech: the run of voiced frames, pauses under
    // bridgedFrames bridged, that most of its own lie in.
    std::vector<int> frameSegment(size_t(frames), -1);
    for (int f = 0, segment = -1, lastVoiced = -bridgedFrames - 1; f < frames; ++f) {
        if (!voiced[size_t(f)])
            continue;
        if (f - lastVoiced > bridgedFrames)
            ++segment;
        frameSegment[size_t(f)] = segment;
        lastVoiced = f;
    }
    std::vector<int> segments;
    segments.reserve(used.size());
    for (const int w : used) {
        std::map<int, int> counts;
        for (int f = w * hop; f < std::min(frames, w * hop + span); ++f)
            if (frameSegment[size_t(f)] >= 0)
                ++counts[frameSegment[size_t(f)]];
        segments.push_back(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                               return a.second < b.second;
                           })->first);
    }
    const std::vector<int> labels = partVoices(raw, used, span / hop, segments,
                                               cluster(embeddings, m_config.clusteringThreshold, minimumWindows),
                                               minimumWindows);
    std::vector<int> windowLabel(size_t(windowCount), -1);
    for (size_t i = 0; i < used.size(); ++i)
        windowLabel[size_t(used[i])] = labels[i];
    const std::vector<std::vector<float>> measured = speakerEmbeddings(raw, used, labels);
    for (size_t i = 0; i < used.size(); ++i) {
        std::vector<float>& centroid = result.speakerCentroids[labels[i]];
        centroid.resize(embeddingSize, 0.0f);
        for (int d = 0; d < embeddingSize; ++d)
            centroid[size_t(d)] += measured[i][size_t(d)];
    }
    for (auto& [label, centroid] : result.speakerCentroids) {
        const auto count = float(std::count(labels.begin(), labels.end(), int(label)));
        for (float& v : centroid)
            v /= count;
    }

    // Each voiced frame takes the label of the embedded window whose middle is nearest.
    auto frameLabel = [&](int f) {
        int best = -1;
        int bestDistance = std::numeric_limits<int>::max();
        for (int w = std::max(0, (f - span) / hop); w <= std::min(windowCount - 1, f / hop); ++w) {
            if (windowLabel[size_t(w)] < 0 || f < w * hop || f >= w * hop + span)
                continue;
            const int distance = std::abs(w * hop + span / 2 - f);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = windowLabel[size_t(w)];
            }
        }
        return best;
    };
    int f = 0;
    while (f < frames) {
        if (!voiced[size_t(f)]) {
            ++f;
            continue;
        }
        const int label = frameLabel(f);
        int end = f + 1, lastVoiced = f;
        while (end < frames && end - lastVoiced <= bridgedFrames) {
            if (voiced[size_t(end)]) {
                if (frameLabel(end) != label)
                    break;
                lastVoiced = end;
            }
            ++end;
        }
        DiarizationSegment segment;
        if (label >= 0)
            segment.speakers.push_back(label);
        segment.start = float(double(f * frameHop) / sampleRate);
        segment.end = float(double(lastVoiced * frameHop + frameLength) / sampleRate);
        result.segments.push_back(std::move(segment));
        f = lastVoiced + 1;
    }
    return result;
}

std::vector<int> DiarizationEngine::cluster(const std::vector<std::vector<float>>& embeddings, float threshold,
                                            int minimumWindows)
{
    if (embeddings.empty())
        return {};
    float joinBelow = runThreshold;
    std::vector<Group> groups = runsOf(embeddings, joinBelow);
    while (groups.size() > maximumRuns) {
        joinBelow += 0.1f;
        groups = runsOf(embeddings, joinBelow);
    }

    // Agglomeration with each group's nearest neighbour kept: average linkage never brings a
    // group closer to a merged pair than to the nearer of the two, so only neighbours of the
    // merged pair need a new search.
    const size_t n = groups.size();
    std::vector<bool> alive(n, true);
    std::vector<size_t> nearest(n, 0);
    std::vector<float> nearestDistance(n, std::numeric_limits<float>::infinity());
    auto search = [&](size_t i) {
        nearestDistance[i] = std::numeric_limits<float>::infinity();
        for (size_t j = 0; j < n; ++j) {
            if (j == i || !alive[j])
                continue;
            const float d = linkage(groups[i], groups[j]);
            if (d < nearestDistance[i]) {
                nearestDistance[i] = d;
                nearest[i] = j;
            }
        }
    };
    for (size_t i = 0; i < n; ++i)
        search(i);
    auto merge = [&](size_t into, size_t from) {
        for (size_t d = 0; d < groups[into].sum.size(); ++d)
            groups[into].sum[d] += groups[from].sum[d];
        groups[into].count += groups[from].count;
        groups[into].windows.insert(groups[into].windows.end(), groups[from].windows.begin(), groups[from].windows.end());
        alive[from] = false;
        groups[from] = {};
        for (size_t i = 0; i < n; ++i)
            if (alive[i] && (i == into || nearest[i] == into || nearest[i] == from))
                search(i);
    };
    while (true) {
        size_t best = n;
        for (size_t i = 0; i < n; ++i)
            if (alive[i] && (best == n || nearestDistance[i] < nearestDistance[best]))
                best = i;
        if (best == n || !(nearestDistance[best] <= threshold))
            break;
        merge(std::min(best, nearest[best]), std::max(best, nearest[best]));
    }

    // Clusters whose mean directions lie as near as one voice's do across windows are one voice
    // that its sounds had split.
    while (true) {
        float closest = std::numeric_limits<float>::infinity();
        size_t a = n, b = n;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n && alive[i]; ++j) {
                if (!alive[j])
                    continue;
                const float d = 1.0f - dot(groups[i].sum, groups[j].sum)
                        / std::sqrt(dot(groups[i].sum, groups[i].sum) * dot(groups[j].sum, groups[j].sum));
                if (d < closest) {
                    closest = d;
                    a = i;
                    b = j;
                }
            }
        if (a == n || !(closest <= sameVoiceDistance))
            break;
        merge(a, b);
    }

    // Too little speech to be a voice of its own: it joins the nearest cluster that is one.
    std::vector<size_t> small, large;
    for (size_t i = 0; i < n; ++i)
        if (alive[i])
            (groups[i].count < minimumWindows ? small : large).push_back(i);
    if (large.empty() && !small.empty()) {
        const size_t biggest = *std::max_element(small.begin(), small.end(), [&](size_t a, size_t b) {
            return groups[a].count < groups[b].count;
        });
        large.push_back(biggest);
        small.erase(std::find(small.begin(), small.end(), biggest));
    }
    std::vector<std::pair<size_t, size_t>> folds;
    for (size_t s : small) {
        size_t target = large.front();
        for (size_t l : large)
            if (linkage(groups[s], groups[l]) < linkage(groups[s], groups[target]))
                target = l;
        folds.emplace_back(target, s);
    }
    for (const auto& [target, s] : folds) {
        groups[target].windows.insert(groups[target].windows.end(), groups[s].windows.begin(), groups[s].windows.end());
        alive[s] = false;
    }

    std::vector<int> labels(embeddings.size(), -1);
    std::vector<int> groupOf(embeddings.size(), -1);
    for (size_t i = 0; i < n; ++i)
        if (alive[i])
            for (int w : groups[i].windows)
                groupOf[size_t(w)] = int(i);
    std::vector<int> numbered(n, -1);
    int next = 0;
    for (size_t w = 0; w < embeddings.size(); ++w) {
        int& label = numbered[size_t(groupOf[w])];
        if (label < 0)
            label = next++;
        labels[w] = label;
    }
    return labels;
}

} // namespace vorlex
