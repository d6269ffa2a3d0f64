-- Local stand-in for the realtime service's change capture: every table of the
-- supabase_realtime publication announces its committed row changes with pg_notify, and
-- the gateway fans them out. The audience (the accounts the row concerns) lets the gateway
-- skip everyone else before asking PostgreSQL whether a user may see the row.
CREATE SCHEMA IF NOT EXISTS norvane_realtime;

CREATE OR REPLACE FUNCTION norvane_realtime.notify_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  rec jsonb := CASE WHEN TG_OP <> 'DELETE' THEN to_jsonb(NEW) END;
  old jsonb := CASE WHEN TG_OP <> 'INSERT' THEN to_jsonb(OLD) END;
  cur jsonb := coalesce(rec, old);
  audience text[];
  payload text;
BEGIN
  IF TG_TABLE_NAME = 'team_members' THEN
    audience := ARRAY[cur ->> 'owner_id', cur ->> 'invited_user_id', old ->> 'owner_id', old ->> 'invited_user_id'];
  ELSIF TG_TABLE_NAME = 'team_messages' THEN
    SELECT ARRAY[m.owner_id::text, m.invited_user_id::text] INTO audience
      FROM public.team_members m WHERE m.id = (cur ->> 'team_member_id')::uuid;
    audience := coalesce(audience, ARRAY[]::text[]) || (cur ->> 'sender_id');
  ELSE
    audience := ARRAY[cur ->> 'user_id', old ->> 'user_id'];
  END IF;
  audience := array_remove(audience, NULL);
  payload := jsonb_build_object(
    'schema', TG_TABLE_SCHEMA, 'table', TG_TABLE_NAME, 'type', TG_OP,
    'commit_timestamp', to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
    'record', rec, 'old_record', old, 'audience', to_jsonb(audience))::text;
  -- A notification holds at most 8000 bytes: large rows travel by key (plus the columns
  -- that decide who may see them) and the gateway reads them back.
  IF octet_length(payload) > 7500 THEN
    payload := jsonb_build_object(
      'schema', TG_TABLE_SCHEMA, 'table', TG_TABLE_NAME, 'type', TG_OP, 'too_large', true,
      'commit_timestamp', to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
      'record', CASE WHEN rec IS NOT NULL THEN jsonb_build_object('id', rec -> 'id') END,
      'old_record', (SELECT jsonb_object_agg(k, v) FROM jsonb_each(old) AS e(k, v)
                     WHERE k IN ('id', 'user_id', 'owner_id', 'invited_user_id', 'team_member_id', 'sender_id')),
      'audience', to_jsonb(audience))::text;
  END IF;
  PERFORM pg_notify('norvane_changes', payload);
  RETURN NULL;
END
$$;

DO $$
DECLARE
  t record;
BEGIN
  FOR t IN SELECT schemaname, tablename FROM pg_publication_tables WHERE pubname = 'supabase_realtime'
  LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS norvane_notify_change ON %I.%I', t.schemaname, t.tablename);
    EXECUTE format('CREATE TRIGGER norvane_notify_change AFTER INSERT OR UPDATE OR DELETE ON %I.%I '
                   'FOR EACH ROW EXECUTE FUNCTION norvane_realtime.notify_change()', t.schemaname, t.tablename);
  END LOOP;
END
$$;
