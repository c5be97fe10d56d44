#include "line_jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "report.h"

namespace corvel::cli {

namespace {

// A batch of lines that the threads of --jobs answer. The lines lie one
// after the other in one string and the answers of each run of lines in
// one string of the run: a thread reads and writes memory in order, which
// costs far less than a string of its own for each line made on another
// core. A batch is used again for the next batch but one, its strings with
// the room they had.
constexpr std::size_t lines_per_run = 64;

struct line_run {
    std::string answers;  // the answers of the run's lines, each with its LF
    std::string reports;  // what its lines report on stderr, in their order
    int status = exit_ok;
    bool out_of_memory = false;
};

struct line_batch {
    std::string text;                 // the lines, without their LFs
    std::vector<std::size_t> starts;  // where each line starts, and one past the last
    unsigned long first_number = 0;   // the number of the first line
    std::string label;                // what the lines' reports start with
    std::vector<line_run> runs;

    std::size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }
    void clear(unsigned long number) {
        text.clear();
        starts.assign(1, 0);
        first_number = number;
    }
    void add(const std::string& line) {
        text.append(line);
        starts.push_back(text.size());
    }
};

// line_workers answers a batch of lines on a fixed set of threads while the
// caller reads the next batch and writes the last; each run of lines is
// taken by one thread.
class line_workers {
public:
    line_workers(const line_operation& operation, unsigned threads) : operation_(operation) {
        for (unsigned i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { serve(); });
        }
    }
    ~line_workers() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        start_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    line_workers(const line_workers&) = delete;
    line_workers& operator=(const line_workers&) = delete;

    // start hands batch to the threads; wait returns when they have
    // answered all of it.
    void start(line_batch& batch) {
        batch.runs.resize((batch.size() + lines_per_run - 1) / lines_per_run);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            batch_ = &batch;
            next_ = 0;
            busy_ = threads_.size();
            ++generation_;
        }
        start_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        batch_ = nullptr;
    }

private:
    void work(line_batch& batch) {
        // One stream, line and answer a thread, used again for each line:
        // making them anew costs more than answering a short line.
        std::ostringstream report;
        std::string line, answer;
        for (std::size_t r = next_++; r < batch.runs.size(); r = next_++) {
            line_run& run = batch.runs[r];
            run.answers.clear();
            run.reports.clear();
            run.status = exit_ok;
            run.out_of_memory = false;
            const std::size_t end = std::min(batch.size(), (r + 1) * lines_per_run);
            try {
                // The run's reports follow one another in one stream.
                report.str("");
                for (std::size_t i = r * lines_per_run; i < end; ++i) {
                    line.assign(batch.text, batch.starts[i], batch.starts[i + 1] - batch.starts[i]);
                    const int status = answer_line(operation_, line, batch.label,
                                                   batch.first_number + i, answer, report);
                    run.status = status > run.status ? status : run.status;
                    run.answers.append(answer).push_back('\n');
                }
                run.reports = report.str();
            } catch (const std::bad_alloc&) {
                run.out_of_memory = true;
            }
        }
    }
    void serve() {
        std::uint64_t seen = 0;
        for (;;) {
            line_batch* batch = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) {
                    return;
                }
                seen = generation_;
                batch = batch_;
            }
            work(*batch);
            const std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0) {
                done_.notify_one();
            }
        }
    }

    const line_operation& operation_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    line_batch* batch_ = nullptr;
    std::atomic<std::size_t> next_{0};
    std::size_t busy_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

// job_lines: one run of each_line_in_jobs. While the threads answer one
// batch, this thread writes the answers and reports of the one before, in
// input order, and reads the next. A batch holds the lines that can be read
// without waiting (all of a regular file's, or what a pipe or terminal has
// already given), so an interactive caller still gets each answer before it
// writes its next line.
class job_lines {
public:
    job_lines(const line_operation& operation, line_input& in, output_stream& out, unsigned jobs)
        : in_(in),
          out_(out),
          batch_limit_(16 * lines_per_run * std::size_t{jobs}),
          workers_(operation, jobs) {}

    int run();

private:
    void read_batch(line_batch& batch);
    bool write_batch(const line_batch& batch);

    line_input& in_;
    output_stream& out_;
    const std::size_t batch_limit_;
    // The batches outlive the threads, which may still be answering one when
    // an exception leaves run.
    line_batch answering_, next_;
    line_workers workers_;
    unsigned long number_ = 1;
    std::string line_;
    int status_ = exit_ok;
};

// read_batch reads into batch what can be read without waiting, at least
// one line unless the input ends or fails.
void job_lines::read_batch(line_batch& batch) {
    batch.clear(number_);
    batch.label = in_.label();
    while (batch.size() < batch_limit_ && !in_.failed() &&
           (batch.size() == 0 || in_.line_ready()) && in_.next_line(line_, out_)) {
        batch.add(line_);
        ++number_;
    }
}

// write_batch writes the answers and reports of batch: false when a write
// failed. A run's reports go out before its answers, as each line's report
// goes out before its answer without --jobs.
bool job_lines::write_batch(const line_batch& batch) {
    for (const line_run& run : batch.runs) {
        if (run.out_of_memory) {
            throw std::bad_alloc();
        }
        if (!run.reports.empty()) {
            std::cerr << run.reports;
        }
        status_ = run.status > status_ ? run.status : status_;
        if (!out_.write(run.answers)) {
            return false;
        }
    }
    return true;
}

// run: the threads answer a batch while this thread writes the one before:
// the next batch is handed to them before the last one is written. The two
// batches trade places by their pointers, never their contents, which the
// threads may be reading.
int job_lines::run() {
    line_batch* current = &answering_;
    line_batch* following = &next_;
    read_batch(*current);
    if (current->size() != 0) {
        workers_.start(*current);
    }
    while (current->size() != 0) {
        // While the answer is not written, a line of a pipe may wait for it:
        // only what is ready is read ahead.
        following->clear(number_);
        if (in_.line_ready()) {
            read_batch(*following);
        }
        workers_.wait();
        const bool started = following->size() != 0;
        if (started) {
            workers_.start(*following);
        }
        if (!write_batch(*current)) {
            if (started) {
                workers_.wait();
            }
            break;
        }
        if (!started) {
            read_batch(*following);
            if (following->size() != 0) {
                workers_.start(*following);
            }
        }
        std::swap(current, following);
    }
    return finish_lines(status_, in_, out_);
}

}  // namespace

int each_line_in_jobs(const line_operation& operation, line_input& in, output_stream& out,
                      unsigned jobs) {
    job_lines lines(operation, in, out, jobs);
    return lines.run();
}

}  // namespace corvel::cli
