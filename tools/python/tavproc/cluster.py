"""Batches of edit plans on a Dask cluster: one task per file, each task the file's whole plan
as one transaction through tavproc.run_plan, as `tavproc batch` runs it in a process of its
own. The same code runs on a laptop's LocalCluster and on a cluster's scheduler:

    from dask.distributed import Client, LocalCluster
    import tavproc.cluster

    with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster) as client:
        results = tavproc.cluster.batch(client, open("plan.txt").read(), files)
    print(tavproc.cluster.table(results))

Workers must be processes with one thread each: a process's file manager commits every file it
holds open at an edit's change notification, so two tasks in threads of one process would
commit each other's edits half-done.
"""

import tavproc


def _run(path, plan, plan_name, output_dir, force, options):
    return tavproc.run_plan(plan, path, output_dir=output_dir, force=force, plan_name=plan_name,
                            **options)


def batch(client, plan, files, output_dir=None, force=False, plan_name="plan", **import_options):
    """Runs `plan` (the text of the shell's commands) on every file, one task each, and returns
    the results in the order of the files (dicts as tavproc.run_plan gives them). A file whose
    plan fails is a result with ok False; the others are kept."""
    for worker in client.scheduler_info().get("workers", {}).values():
        if worker.get("nthreads", 1) != 1:
            raise ValueError("tavproc tasks need workers of one thread each (threads_per_worker=1)")
    files = [str(f) for f in files]
    futures = client.map(_run, files, plan=plan, plan_name=plan_name, output_dir=output_dir,
                         force=force, options=import_options, pure=False)
    return client.gather(futures)


def table(results):
    """The summary of `tavproc batch` for a list of results."""
    width = max([4] + [len(r["file"]) for r in results])
    lines = ["%s  result  edits    changed  output or error" % "file".ljust(width)]
    for r in results:
        lines.append("%s  %s  %5s  %9s  %s" % (
            r["file"].ljust(width), "ok    " if r["ok"] else "failed",
            r["edits"] if r["ok"] else "-", r["changed"] if r["ok"] else "-",
            r["output"] if r["ok"] else r["error"]))
    failed = sum(1 for r in results if not r["ok"])
    lines.append("%d file%s: %d ok, %d failed" % (len(results), "" if len(results) == 1 else "s",
                                                  len(results) - failed, failed))
    return "\n".join(lines) + "\n"
