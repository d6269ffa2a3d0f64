-- Row-level security: a user reads and writes only their own rows; a teammate row and its
-- messages are shared by the owner and the invited account. Anonymous callers get nothing.

DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['tasks', 'projects', 'clients', 'deals', 'documents',
                           'organizations', 'custom_items', 'kanban_stages', 'task_attachments']
  LOOP
    EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('DROP POLICY IF EXISTS own_rows ON public.%I', t);
    EXECUTE format('CREATE POLICY own_rows ON public.%I FOR ALL TO authenticated '
                   'USING (user_id = auth.uid()) WITH CHECK (user_id = auth.uid())', t);
  END LOOP;
END
$$;

-- An attachment may only hang on one of the caller's own tasks.
DROP POLICY IF EXISTS own_task ON public.task_attachments;
CREATE POLICY own_task ON public.task_attachments AS RESTRICTIVE FOR INSERT TO authenticated
  WITH CHECK (EXISTS (SELECT 1 FROM public.tasks t WHERE t.id = task_id AND t.user_id = auth.uid()));

ALTER TABLE public.user_settings ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS own_rows ON public.user_settings;
CREATE POLICY own_rows ON public.user_settings FOR ALL TO authenticated
  USING (user_id = auth.uid()) WITH CHECK (user_id = auth.uid());

ALTER TABLE public.team_members ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS members_read ON public.team_members;
CREATE POLICY members_read ON public.team_members FOR SELECT TO authenticated
  USING (owner_id = auth.uid() OR invited_user_id = auth.uid());
DROP POLICY IF EXISTS members_insert ON public.team_members;
CREATE POLICY members_insert ON public.team_members FOR INSERT TO authenticated
  WITH CHECK (owner_id = auth.uid());
DROP POLICY IF EXISTS members_update ON public.team_members;
CREATE POLICY members_update ON public.team_members FOR UPDATE TO authenticated
  USING (owner_id = auth.uid()) WITH CHECK (owner_id = auth.uid());
DROP POLICY IF EXISTS members_delete ON public.team_members;
CREATE POLICY members_delete ON public.team_members FOR DELETE TO authenticated
  USING (owner_id = auth.uid());

ALTER TABLE public.team_messages ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS messages_read ON public.team_messages;
CREATE POLICY messages_read ON public.team_messages FOR SELECT TO authenticated
  USING (public.is_conversation_member(team_member_id));
DROP POLICY IF EXISTS messages_insert ON public.team_messages;
CREATE POLICY messages_insert ON public.team_messages FOR INSERT TO authenticated
  WITH CHECK (sender_id = auth.uid() AND public.is_conversation_member(team_member_id));
DROP POLICY IF EXISTS messages_update ON public.team_messages;
CREATE POLICY messages_update ON public.team_messages FOR UPDATE TO authenticated
  USING (public.is_conversation_member(team_member_id))
  WITH CHECK (public.is_conversation_member(team_member_id));
DROP POLICY IF EXISTS messages_delete ON public.team_messages;
CREATE POLICY messages_delete ON public.team_messages FOR DELETE TO authenticated
  USING (sender_id = auth.uid());

ALTER TABLE public.feedback ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.team_invitations ENABLE ROW LEVEL SECURITY;

-- Anonymous callers have no business with any table; the signed-in role gets the usual
-- rights (row security above narrows them); the two function tables stay server-side.
REVOKE ALL ON public.tasks, public.projects, public.clients, public.deals, public.documents,
  public.organizations, public.custom_items, public.kanban_stages, public.user_settings,
  public.team_members, public.team_messages, public.task_attachments,
  public.feedback, public.team_invitations FROM anon;
GRANT SELECT, INSERT, UPDATE, DELETE ON public.tasks, public.projects, public.clients,
  public.deals, public.documents, public.organizations, public.custom_items,
  public.kanban_stages, public.user_settings, public.team_members, public.team_messages,
  public.task_attachments TO authenticated;
REVOKE ALL ON public.feedback, public.team_invitations FROM authenticated;
GRANT ALL ON public.feedback, public.team_invitations TO service_role;
REVOKE EXECUTE ON FUNCTION public.is_conversation_member(uuid) FROM anon;

-- Attachments: anyone may read the public bucket; a user writes only under their own id.
DROP POLICY IF EXISTS "attachments read" ON storage.objects;
CREATE POLICY "attachments read" ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'task-attachments' AND (storage.foldername(name))[1] = auth.uid()::text);
DROP POLICY IF EXISTS "attachments insert" ON storage.objects;
CREATE POLICY "attachments insert" ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (bucket_id = 'task-attachments' AND (storage.foldername(name))[1] = auth.uid()::text);
DROP POLICY IF EXISTS "attachments update" ON storage.objects;
CREATE POLICY "attachments update" ON storage.objects FOR UPDATE TO authenticated
  USING (bucket_id = 'task-attachments' AND (storage.foldername(name))[1] = auth.uid()::text);
DROP POLICY IF EXISTS "attachments delete" ON storage.objects;
CREATE POLICY "attachments delete" ON storage.objects FOR DELETE TO authenticated
  USING (bucket_id = 'task-attachments' AND (storage.foldername(name))[1] = auth.uid()::text);

-- Row changes of the nine synced tables reach open windows through the realtime service.
DO $$
DECLARE
  t text;
BEGIN
  IF EXISTS (SELECT 1 FROM pg_publication WHERE pubname = 'supabase_realtime') THEN
    FOREACH t IN ARRAY ARRAY['tasks', 'projects', 'clients', 'deals', 'documents',
                             'custom_items', 'organizations', 'team_members', 'team_messages']
    LOOP
      IF NOT EXISTS (SELECT 1 FROM pg_publication_tables
                     WHERE pubname = 'supabase_realtime' AND schemaname = 'public'
                       AND tablename = t) THEN
        EXECUTE format('ALTER PUBLICATION supabase_realtime ADD TABLE public.%I', t);
      END IF;
    END LOOP;
  END IF;
END
$$;
