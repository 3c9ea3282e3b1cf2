-- The central record of a production line: every bench's update history, one row per run.
-- rsyslog on the central server inserts each history line as it arrives (role orvanta_ingest,
-- INSERT only); `orvanta-cli history --db` reads it (role orvanta_reader, SELECT only).
--
-- Run once as the database's owner, e.g.:  psql -v ON_ERROR_STOP=1 -d orvanta -f schema.sql
-- then give each role a way to log in (a password in ~/.pgpass, or a certificate), never a
-- password in a configuration file that others can read.

BEGIN;

CREATE TABLE IF NOT EXISTS orvanta_runs (
    id          bigserial PRIMARY KEY,
    -- One row per run: its run_id, or for an older line without one a digest of its content.
    run_key     text NOT NULL,
    run_id      text,
    station     text,                      -- the bench the line says it comes from
    sender      text,                      -- the host rsyslog received it from
    received    timestamptz NOT NULL DEFAULT now(),
    command     text,
    com         integer,
    model       text,
    package     text,
    serial      text,
    main_before text,
    sec_before  text,
    main_after  text,
    sec_after   text,
    ok          boolean,
    help        integer,
    failure     text,
    attempt     integer,
    start       timestamptz,
    seconds     double precision,
    line        jsonb NOT NULL,            -- the whole history line as the bench wrote it
    CONSTRAINT orvanta_runs_once UNIQUE (run_key)
);

CREATE INDEX IF NOT EXISTS orvanta_runs_serial ON orvanta_runs (serial);
CREATE INDEX IF NOT EXISTS orvanta_runs_station_start ON orvanta_runs (station, start);
CREATE INDEX IF NOT EXISTS orvanta_runs_start ON orvanta_runs (start);

-- The columns people query come from the line itself, whoever inserts it: the sender gives only
-- the line and where it came from. A field of the wrong type reads as null rather than losing
-- the line.
CREATE OR REPLACE FUNCTION orvanta_runs_fill() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
    l jsonb := NEW.line;
BEGIN
    IF jsonb_typeof(l) IS DISTINCT FROM 'object' THEN
        RAISE EXCEPTION 'a history line is a JSON object';
    END IF;
    NEW.run_id := CASE WHEN jsonb_typeof(l->'run_id') = 'string' THEN l->>'run_id' END;
    NEW.run_key := coalesce(NEW.run_id, 'sha256:' || encode(sha256(convert_to(l::text, 'UTF8')), 'hex'));
    NEW.station := l->>'station';
    NEW.command := l->>'command';
    NEW.com := CASE WHEN jsonb_typeof(l->'com') = 'number' THEN (l->>'com')::numeric::integer END;
    NEW.model := l->>'model';
    NEW.package := l->>'package';
    NEW.serial := l->>'serial';
    NEW.main_before := l->>'main_before';
    NEW.sec_before := l->>'sec_before';
    NEW.main_after := l->>'main_after';
    NEW.sec_after := l->>'sec_after';
    NEW.ok := CASE WHEN jsonb_typeof(l->'ok') = 'boolean' THEN (l->>'ok')::boolean END;
    NEW.help := CASE WHEN jsonb_typeof(l->'help') = 'number' THEN (l->>'help')::numeric::integer END;
    NEW.failure := l->>'failure';
    NEW.attempt := CASE WHEN jsonb_typeof(l->'attempt') = 'number' THEN (l->>'attempt')::numeric::integer END;
    NEW.seconds := CASE WHEN jsonb_typeof(l->'seconds') = 'number' THEN (l->>'seconds')::double precision END;
    BEGIN
        NEW.start := (l->>'time')::timestamptz;
    EXCEPTION WHEN others THEN
        NEW.start := NULL;
    END;
    RETURN NEW;
END;
$$;

DROP TRIGGER IF EXISTS orvanta_runs_fill ON orvanta_runs;
CREATE TRIGGER orvanta_runs_fill BEFORE INSERT ON orvanta_runs
    FOR EACH ROW EXECUTE FUNCTION orvanta_runs_fill();

-- Runs per day and station, in UTC days.
CREATE OR REPLACE VIEW orvanta_runs_per_day AS
SELECT (start AT TIME ZONE 'UTC')::date AS day,
       station,
       count(*)                              AS runs,
       count(*) FILTER (WHERE ok)            AS succeeded,
       count(*) FILTER (WHERE NOT ok)        AS failed,
       count(DISTINCT serial)                AS panels
FROM orvanta_runs
GROUP BY 1, 2;

-- rsyslog may add lines and nothing else; `history --db` may read and nothing else.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'orvanta_ingest') THEN
        CREATE ROLE orvanta_ingest LOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'orvanta_reader') THEN
        CREATE ROLE orvanta_reader LOGIN;
    END IF;
END;
$$;

REVOKE ALL ON orvanta_runs, orvanta_runs_per_day FROM PUBLIC;
REVOKE ALL ON orvanta_runs, orvanta_runs_per_day, orvanta_runs_id_seq FROM orvanta_ingest, orvanta_reader;
GRANT INSERT ON orvanta_runs TO orvanta_ingest;
GRANT USAGE ON SEQUENCE orvanta_runs_id_seq TO orvanta_ingest;
GRANT SELECT ON orvanta_runs, orvanta_runs_per_day TO orvanta_reader;

COMMIT;
