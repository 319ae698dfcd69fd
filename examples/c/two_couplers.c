/* Two couplers driven from two threads at once: each thread makes a coupler
 * of its own, binds its calls to it, opens its port, reads the coupler's
 * version, hunts a card and reads its ATR, closes and frees the coupler.
 *
 *   two_couplers PORT1 PORT2     e.g. the paths two tavcpl-sim print
 *
 * Prints what each coupler answered, coupler 1 first, once both threads
 * are done. Exit status: 0 done, 1 a coupler or card error, 2 a usage
 * error. */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <tavcpl.h>

/* What one thread is given and what it brings back. */
struct Job {
    const char* port;
    char version[CPL_VERSION_SIZE + 1];
    uint8_t cardType;
    uint8_t atr[256];
    uint32_t atrLength;
    const char* failedCall; /* NULL when every call went through */
    ResultCode failure;
};

static int fail(struct Job* job, const char* call, ResultCode rc) {
    job->failedCall = call;
    job->failure = rc;
    return 0;
}

/* The calls of one thread, on the coupler the thread bound. */
static int drive(struct Job* job) {
    ResultCode rc = CPL_Open(job->port);
    if (rc != RCPL_Ok) return fail(job, "CPL_Open", rc);
    rc = CPL_VersionCPL(job->version);
    if (rc != RCPL_Ok) return fail(job, "CPL_VersionCPL", rc);

    SearchRecord search = {0};
    search.ISOA = 1;
    search.ISOB = 1;
    rc = CPL_SearchCard(search, 0, 0, &job->cardType, &job->atrLength, job->atr);
    if (rc != RCPL_Ok) return fail(job, "CPL_SearchCard", rc);
    if (job->cardType == CPL_COM_NO_CARD) return fail(job, "CPL_SearchCard", RCPL_CardNotFound);
    /* the ATR buffer holds 255 bytes: a longer count is no ATR of ours */
    if (job->atrLength > 255) return fail(job, "CPL_SearchCard", RCPL_DataWrong);
    return 1;
}

static void* run(void* argument) {
    struct Job* job = argument;
    tavcpl_coupler* coupler = tavcpl_coupler_new();
    if (!coupler) {
        fail(job, "tavcpl_coupler_new", RCPL_Fail);
        return NULL;
    }
    tavcpl_coupler* previous = tavcpl_use(coupler);
    if (drive(job)) {
        ResultCode rc = CPL_Close();
        if (rc != RCPL_Ok) fail(job, "CPL_Close", rc);
    }
    tavcpl_use(previous);
    /* closes the coupler too when a failed call left it open */
    tavcpl_coupler_free(coupler);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s PORT1 PORT2\n", argv[0]);
        return 2;
    }
    struct Job jobs[2];
    pthread_t threads[2];
    int started[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        memset(&jobs[i], 0, sizeof jobs[i]);
        jobs[i].port = argv[1 + i];
        started[i] = pthread_create(&threads[i], NULL, run, &jobs[i]) == 0;
        if (!started[i]) fail(&jobs[i], "pthread_create", RCPL_Fail);
    }
    int status = 0;
    for (int i = 0; i < 2; ++i) {
        if (started[i]) pthread_join(threads[i], NULL);
        const struct Job* job = &jobs[i];
        if (job->failedCall) {
            fprintf(stderr, "coupler %d (%s): %s failed: result 0x%04X\n", i + 1, job->port, job->failedCall,
                    (unsigned)job->failure);
            status = 1;
            continue;
        }
        printf("coupler %d version  %s\n", i + 1, job->version);
        printf("coupler %d card     type 0x%02X\n", i + 1, job->cardType);
        printf("coupler %d atr     ", i + 1);
        for (uint32_t b = 0; b < job->atrLength; ++b) printf(" %02X", job->atr[b]);
        printf("\n");
    }
    return status;
}
