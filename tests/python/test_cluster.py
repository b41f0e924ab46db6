"""The batch on Dask: one task per file through the Python module, on a LocalCluster of two
worker processes, equals `tavproc batch -j 2` file for file."""

import glob
import logging
import shutil

import numpy as np

import tavproc
import tavproc.cluster
from conftest import run_tool
from test_batch import PLAN, table_rows


def test_dask_local_cluster_equals_batch_j2(files, tmp_path):
    from dask.distributed import Client, LocalCluster

    plan = tmp_path / "plan.txt"
    plan.write_text(PLAN)
    copy = tmp_path / "copy"
    shutil.copytree(files, copy)
    done = run_tool("batch", plan, *sorted(glob.glob(str(files / "*"))), "-j", "2", check=False)
    assert done.returncode == 1
    rows = table_rows(done.stdout)
    inputs = sorted(glob.glob(str(copy / "*")))
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.CRITICAL)
    with cluster, Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        results = tavproc.cluster.batch(client, PLAN, inputs, plan_name=str(plan))
    assert [r["file"] for r in results] == inputs
    summary = tavproc.cluster.table(results)
    assert summary.splitlines()[-1] == done.stdout.splitlines()[-1]
    for r in results:
        row = rows[r["file"].replace(str(copy), str(files))]
        if r["ok"]:
            assert ("ok", str(r["edits"]), str(r["changed"])) == row[:3]
            with tavproc.open(r["output"], read_only=True) as a, \
                    tavproc.open(row[3], read_only=True) as b:
                for x, y in zip(a.blocks(), b.blocks()):
                    np.testing.assert_array_equal(x, y)
        else:
            assert ("failed", r["error"]) == (row[0], row[3])
