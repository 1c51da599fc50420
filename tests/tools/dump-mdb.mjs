// Prints the user tables of an Access file as mdb-reader sees them, one line per
// table, column and row, for the tests to compare with what was written.
// Usage: node dump-mdb.mjs FILE.mdb
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const reader = new MDBReader(readFileSync(process.argv[2]));
for (const name of reader.getTableNames()) {
    const table = reader.getTable(name);
    console.log(`TABLE ${JSON.stringify(name)} rows=${table.rowCount}`);
    const columns = table.getColumns();
    for (const c of columns) console.log(`COL ${JSON.stringify(c.name)} ${c.type} ${c.size}`);
    for (const row of table.getData())
        console.log(`ROW ${JSON.stringify(columns.map((c) => (row[c.name] instanceof Date ? row[c.name].toISOString() : row[c.name])))}`);
}
